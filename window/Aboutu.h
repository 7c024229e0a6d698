#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

// The About box: the product's name and version, a line of description, the makers and their
// web and mail links. The opener sets Language ("ru" or "en") and the translated caption,
// description and button text before showing it.
class TAboutForm final : public QDialog {
  public:
    // openLink opens an address with the desktop's handler.
    TAboutForm(QWidget* parent, std::function<bool(const QUrl&)> openLink);

    // The web link: the caption of Label4 + "?a=show&i=sitewend&l=" + Language.
    QUrl WebLink() const;
    // The mail link: "mailto:" + the caption of Label3 + "?subject=Sitewend".
    QUrl MailLink() const;

    void Label4Click();  // also Image1 and Image2
    void Label3Click();  // also Image3
    void Label4MouseEnter();
    void Label4MouseLeave();
    void Label3MouseEnter();
    void Label3MouseLeave();

    std::string Language;  // "ru" or "en"; empty until the opener sets it

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* ALabel = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* AButton = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<bool(const QUrl&)> OpenLink;
};
