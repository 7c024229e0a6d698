/*
 * Builds the fixed-size About dialog from labels placed at set positions. It has two pictures and
 * two links that open addresses through the caller's openLink function. One event filter sends a
 * mouse release on any watched picture or link to the web or mail action. The same filter
 * recolours the two link labels when the mouse enters or leaves them. Link colours go through
 * ReadableOn against the theme's Base colour, and the FollowPalette callback applies them again.
 */
#include "window/Aboutu.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <utility>

#include "window/Pictures.h"
#include "window/ThemeColours.h"
#include "window/WindowFonts.h"

namespace {

// The links' colours on a white page: navy, and green under the mouse. On another background
// each keeps its hue at a lightness that reads there.
const QColor Navy(0, 0, 0x80);
const QColor Green(0, 0x80, 0);

// The product name in the mail subject, each space written %20.
constexpr const char* ProductName = "Sitewend";

QLabel* Picture(QWidget* parent, const char* name, const QPixmap& pixmap, const QRect& place) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(pixmap);
    label->setGeometry(place);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QLabel* Text(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    return label;
}

// Writes label in colour made readable on the box's background.
void SetLinkColour(QLabel* label, const QColor& colour) {
    // Only the Text role is changed, so the background and every other colour still follow the
    // theme.
    QPalette palette = label->palette();
    palette.setColor(QPalette::Text, ReadableOn(colour, palette.color(QPalette::Base)));
    label->setPalette(palette);
}

QLabel* Link(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    QLabel* label = Text(parent, name, text, place);
    QFont font = label->font();
    font.setBold(true);
    font.setUnderline(true);
    label->setFont(font);
    SetLinkColour(label, Navy);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent, std::function<bool(const QUrl&)> openLink)
    : QDialog(parent, Qt::Tool), OpenLink(std::move(openLink)) {
    setObjectName(QStringLiteral("AboutForm"));
    setFixedSize(348, 162);
    // Every child label created below inherits this font before any of them adjusts its own.
    setFont(WindowFont(QStringLiteral("MS Sans Serif"), 11));
    // A page of the theme's Base with its Text, as a white page with black text in a light theme.
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAutoFillBackground(true);

    Image1 = Picture(this, "Image1", ProductPixmap(135, 131), QRect(8, 16, 135, 131));
    Label1 = Text(this, "Label1", QStringLiteral("Sitewend v1.4"), QRect(152, 12, 190, 18));
    QFont title = Label1->font();
    title.setBold(true);
    title.setPixelSize(13);
    Label1->setFont(title);
    ALabel = Text(this, "ALabel", QStringLiteral("info"), QRect(152, 34, 190, 30));
    ALabel->setWordWrap(true);
    Label2 = Text(this, "Label2", QStringLiteral("Sitewend developers"), QRect(152, 66, 190, 16));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    // Image2 and Label4 share the web action, and Image3 and Label3 share the mail action; see
    // eventFilter.
    Image2 = Picture(this, "Image2", PicturePixmap(TPicture::Web, 16), QRect(152, 88, 16, 16));
    Label4 =
        Link(this, "Label4", QStringLiteral("https://sitewend.example/"), QRect(172, 88, 172, 16));
    Image3 = Picture(this, "Image3", PicturePixmap(TPicture::Mail, 16), QRect(152, 108, 16, 16));
    Label3 =
        Link(this, "Label3", QStringLiteral("team@sitewend.example"), QRect(172, 108, 172, 16));
    AButton = new QPushButton(this);
    AButton->setObjectName(QStringLiteral("AButton"));
    AButton->setIcon(PictureIcon(TPicture::MarkAll));
    AButton->setGeometry(262, 132, 78, 24);
    AButton->setDefault(true);
    connect(AButton, &QPushButton::clicked, this, &QDialog::accept);

    // Image1, the product picture, is watched as well and counts as a web link. Label1, ALabel and
    // Label2 are not watched and do not react to the mouse.
    for (QLabel* watched : {Image1, Image2, Label4, Image3, Label3}) {
        watched->installEventFilter(this);
    }
    if (parent != nullptr) {
        // This centres the box on its parent. For example, with the parent's centre at (500, 400)
        // and this rect's centre at (173, 80) for 348 × 162, the box moves to (327, 320).
        move(parent->geometry().center() - rect().center());
    }
    // The callback picks each link's colour from its current hover state, so applying it again
    // after a palette change keeps a hovered link green.
    FollowPalette(this, [this] {
        SetLinkColour(Label4, Label4->underMouse() ? Green : Navy);
        SetLinkColour(Label3, Label3->underMouse() ? Green : Navy);
    });
}

QUrl TAboutForm::WebLink() const {
    // Language is added as it stands, so it is empty until the opener sets it and the link then
    // ends in "l=".
    return QUrl(Label4->text() + QStringLiteral("?a=show&i=sitewend&l=") +
                QString::fromStdString(Language));
}

QUrl TAboutForm::MailLink() const {
    return QUrl(QStringLiteral("mailto:") + Label3->text() + QStringLiteral("?subject=") +
                QString::fromLatin1(ProductName).replace(QLatin1Char(' '), QStringLiteral("%20")));
}

void TAboutForm::Label4Click() {
    OpenLink(WebLink());
}

void TAboutForm::Label3Click() {
    OpenLink(MailLink());
}

void TAboutForm::Label4MouseEnter() {
    SetLinkColour(Label4, Green);
}

void TAboutForm::Label4MouseLeave() {
    SetLinkColour(Label4, Navy);
}

void TAboutForm::Label3MouseEnter() {
    SetLinkColour(Label3, Green);
}

void TAboutForm::Label3MouseLeave() {
    SetLinkColour(Label3, Navy);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    // Any watched object that is not one of these three is taken to be Image3 or Label3 and leads
    // to the mail action.
    const bool web = watched == Label4 || watched == Image1 || watched == Image2;
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (web) {
                Label4Click();
            } else {
                Label3Click();
            }
            // The release is consumed, so after a link has been opened the watched label handles
            // it no further.
            return true;
        // Enter and Leave change colour only on the two text links. The pictures keep the pointing
        // cursor and show no hover change.
        case QEvent::Enter:
            if (watched == Label4) {
                Label4MouseEnter();
            } else if (watched == Label3) {
                Label3MouseEnter();
            }
            break;
        case QEvent::Leave:
            if (watched == Label4) {
                Label4MouseLeave();
            } else if (watched == Label3) {
                Label3MouseLeave();
            }
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}
