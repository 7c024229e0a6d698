#pragma once

#include <QGroupBox>
#include <QStringList>
#include <functional>
#include <vector>

class QRadioButton;
class QVBoxLayout;

// A titled group of radio buttons with one selected item, addressed by its index.
class TRadioGroup final : public QGroupBox {
  public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    // Replaces the items; the selected index stays when it is still in range.
    void SetItems(const QStringList& items);
    QStringList Items() const;
    // -1 when no item is selected.
    int ItemIndex() const;
    // Selects item index (out of range: none) without calling OnClick.
    void SetItemIndex(int index);
    // Called when the user selects an item.
    std::function<void()> OnClick;

  private:
    QVBoxLayout* Layout;
    std::vector<QRadioButton*> Buttons;
};
