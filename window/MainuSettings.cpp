// The settings page of the main window, and the translation of the window's texts.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <algorithm>
#include <stdexcept>

#include "search/cache/Cache.h"
#include "search/lang/Languages.h"
#include "window/ComboItems.h"
#include "window/Mainu.h"
#include "window/Mnemonics.h"
#include "window/RadioGroup.h"
#include "window/TextConversion.h"
#include "window/WindowFonts.h"

namespace {

// Sets the edit text only; the box's items stay as they are.
void SetEditText(QComboBox* box, const std::string& text) {
    box->setEditText(ToQString(text));
}

}  // namespace

void TMainForm::BindSettingsPage() {
    // Each control runs its handler on every change the user makes; a load sets the controls
    // with Loading set, and the load itself pushes the values.
    const auto bind = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
        connect(sender, signal, this, [this, handler] {
            if (!Loading) {
                Handle([this, handler] { (this->*handler)(); });
            }
        });
    };
    // The radio groups report through their OnClick callbacks; unlike the controls bound below,
    // these reach Handle without the Loading check.
    RadioGroup1->OnClick = [this] { Handle([this] { RadioGroup1Click(); }); };
    RadioGroup2->OnClick = [this] { Handle([this] { RadioGroup2Click(); }); };
    bind(Edit8, &QLineEdit::textChanged, &TMainForm::Edit8Change);
    bind(Edit9, &QLineEdit::textChanged, &TMainForm::Edit9Change);
    bind(Edit4, &QLineEdit::textChanged, &TMainForm::Edit4Change);
    bind(MaskEdit1, &QLineEdit::textChanged, &TMainForm::MaskEdit1Change);
    bind(ComboBox2, &QComboBox::currentTextChanged, &TMainForm::ComboBox2Change);
    bind(ComboBox3, &QComboBox::currentTextChanged, &TMainForm::ComboBox3Change);
    bind(Edit3, &QLineEdit::textChanged, &TMainForm::Edit3Change);
    // The three check boxes share one handler, which reads all three.
    bind(CheckBox1, &QCheckBox::toggled, &TMainForm::CheckBox1Click);
    bind(CheckBox3, &QCheckBox::toggled, &TMainForm::CheckBox1Click);
    bind(CheckBox4, &QCheckBox::toggled, &TMainForm::CheckBox1Click);
    bind(CheckBox5, &QCheckBox::toggled, &TMainForm::CheckBox5Click);
    bind(Edit10, &QLineEdit::textChanged, &TMainForm::Edit10Change);
    bind(ComboBox9, &QComboBox::currentTextChanged, &TMainForm::ComboBox9Change);
    bind(ComboBox10, &QComboBox::currentTextChanged, &TMainForm::ComboBox10Change);
    bind(Edit5, &QLineEdit::textChanged, &TMainForm::Edit5Change);
    // The words-before and words-after boxes share the handler of the cache folder, which reads
    // all three controls.
    bind(ComboBox4, &QComboBox::currentTextChanged, &TMainForm::Edit5Change);
    bind(ComboBox5, &QComboBox::currentTextChanged, &TMainForm::Edit5Change);
    // The language is picked by its index in the box, so the index signal is used, not the text.
    bind(ComboBox6, &QComboBox::currentIndexChanged, &TMainForm::ComboBox6Change);
    bind(BitBtn8, &QPushButton::clicked, &TMainForm::BitBtn8Click);
    bind(BitBtn9, &QPushButton::clicked, &TMainForm::BitBtn9Click);
    bind(BitBtn5, &QPushButton::clicked, &TMainForm::BitBtn5Click);
    bind(BitBtn1, &QPushButton::clicked, &TMainForm::BitBtn1Click);
}

// The store learns of the change first, so the save buttons reflect it.
void TMainForm::OptionChanged(TSettingsOption option) {
    SettingsStore->OptionChanged(option);
    UpdateSaveButtons();
}

// Save and discard are enabled only while the store reports changes.
void TMainForm::UpdateSaveButtons() {
    BitBtn8->setEnabled(SettingsStore->Changed());
    BitBtn9->setEnabled(SettingsStore->Changed());
}

void TMainForm::RadioGroup1Click() {
    // The proxy type is stored as the index of the chosen radio item.
    SettingsStore->Current().ProxyType = RadioGroup1->ItemIndex();
    OptionChanged(TSettingsOption::ProxyType);
}

void TMainForm::Edit8Change() {
    SettingsStore->Current().ProxyAddr = ToStdString(Edit8->text());
    OptionChanged(TSettingsOption::ProxyAddr);
}

void TMainForm::Edit9Change() {
    SettingsStore->Current().ProxyPort = ToStdString(Edit9->text());
    OptionChanged(TSettingsOption::ProxyPort);
}

void TMainForm::Edit4Change() {
    SettingsStore->Current().ProxyUser = ToStdString(Edit4->text());
    OptionChanged(TSettingsOption::ProxyUser);
}

void TMainForm::MaskEdit1Change() {
    SettingsStore->Current().ProxyPwd = ToStdString(MaskEdit1->text());
    OptionChanged(TSettingsOption::ProxyPwd);
}

void TMainForm::RadioGroup2Click() {
    SettingsStore->Current().LinkWalk = RadioGroup2->ItemIndex();
    OptionChanged(TSettingsOption::LinkWalk);
}

void TMainForm::ComboBox2Change() {
    SettingsStore->Current().Repetitions = ToStdString(ComboBox2->currentText());
    OptionChanged(TSettingsOption::Repetitions);
}

void TMainForm::ComboBox3Change() {
    SettingsStore->Current().Threads = ToStdString(ComboBox3->currentText());
    OptionChanged(TSettingsOption::Threads);
}

void TMainForm::Edit3Change() {
    SettingsStore->Current().TimeOut = ToStdString(Edit3->text());
    OptionChanged(TSettingsOption::TimeOut);
}

// All three check boxes are written together, while only AllowRedirection is reported as changed.
void TMainForm::CheckBox1Click() {
    TSettings& settings = SettingsStore->Current();
    settings.AllowRedirection = CheckBox1->isChecked();
    settings.StripTags = CheckBox3->isChecked();
    settings.UseCache = CheckBox4->isChecked();
    OptionChanged(TSettingsOption::AllowRedirection);
}

void TMainForm::CheckBox5Click() {
    SettingsStore->Current().ObeyRobots = CheckBox5->isChecked();
    OptionChanged(TSettingsOption::ObeyRobots);
}

void TMainForm::Edit10Change() {
    SettingsStore->Current().RequestsPerSecond = ToStdString(Edit10->text());
    OptionChanged(TSettingsOption::RequestsPerSecond);
}

void TMainForm::ComboBox9Change() {
    SettingsStore->Current().UserAgent = ToStdString(ComboBox9->currentText());
    OptionChanged(TSettingsOption::UserAgent);
}

void TMainForm::ComboBox10Change() {
    SettingsStore->Current().DefaultEncoding = ToStdString(ComboBox10->currentText());
    // Like the context words, the default encoding reaches no crawler property.
    OptionChanged(TSettingsOption::ShowWordsBefore);
}

// The box offers the known encodings plus the current one when it is not among them, so a stored
// value outside the list still shows as chosen.
void TMainForm::ShowDefaultEncoding(const std::string& encoding) {
    std::vector<std::string> offered = OfferedEncodings();
    if (std::find(offered.begin(), offered.end(), encoding) == offered.end()) {
        offered.push_back(encoding);
    }
    SetComboItems(ComboBox10, offered);
    SetEditText(ComboBox10, encoding);
}

void TMainForm::Edit5Change() {
    TSettings& settings = SettingsStore->Current();
    settings.CashDirectory = ToStdString(Edit5->text());
    settings.ShowWordsBefore = ToStdString(ComboBox4->currentText());
    settings.ShowWordsAfter = ToStdString(ComboBox5->currentText());
    // The three fields are reported under the single CashDirectory option.
    OptionChanged(TSettingsOption::CashDirectory);
}

void TMainForm::ComboBox6Change() {
    ApplyLanguageEntry(ComboBox6->currentIndex());
    OptionChanged(TSettingsOption::LanguageId);
}

// An index outside the language list falls back to entry 0. Signals of the box are blocked while
// its index is set, so ComboBox6Change does not run again from here.
void TMainForm::ApplyLanguageEntry(int index) {
    TLanguageManager& languages = LangManager();
    if (index < 0 || index >= languages.LanguageCount()) {
        index = 0;
    }
    {
        const QSignalBlocker blocker(ComboBox6);
        ComboBox6->setCurrentIndex(index);
    }
    languages.SetLanguageID(languages.LanguageIDs(0));
    languages.SetLanguageID(languages.LanguageIDs(index));
    SettingsStore->Current().LanguageId = languages.LanguageID();
}

void TMainForm::BitBtn9Click() {
    // With Loading set, the controls changed by ShowSettings do not write back into the settings;
    // the guard clears it on every way out, including exceptions.
    Loading = true;
    struct TLoaded {
        bool& Flag;
        ~TLoaded() { Flag = false; }
    } loaded{Loading};

    SettingsStore->Load();
    // The language comes first; the option values then show what the file holds.
    std::vector<int> languageIds;
    for (int i = 0; i < LangManager().LanguageCount(); ++i) {
        languageIds.push_back(LangManager().LanguageIDs(i));
    }
    // StoredLanguageEntry turns the stored language ID into the entry's index in the list of IDs.
    ApplyLanguageEntry(
        static_cast<int>(StoredLanguageEntry(languageIds, SettingsStore->Current().LanguageId)));
    ShowSettings();
    UpdateSaveButtons();
}

// Fills each control from the current settings. BitBtn9Click calls it with Loading set, so the
// change handlers stay quiet; the encoding box's items are rebuilt last.
void TMainForm::ShowSettings() {
    const TSettings& settings = SettingsStore->Current();
    RadioGroup1->SetItemIndex(settings.ProxyType);
    Edit8->setText(ToQString(settings.ProxyAddr));
    Edit9->setText(ToQString(settings.ProxyPort));
    Edit4->setText(ToQString(settings.ProxyUser));
    MaskEdit1->setText(ToQString(settings.ProxyPwd));
    RadioGroup2->SetItemIndex(settings.LinkWalk);
    SetEditText(ComboBox2, settings.Repetitions);
    SetEditText(ComboBox3, settings.Threads);
    Edit3->setText(ToQString(settings.TimeOut));
    Edit5->setText(ToQString(settings.CashDirectory));
    Edit10->setText(ToQString(settings.RequestsPerSecond));
    SetEditText(ComboBox9, settings.UserAgent);
    // An agent is longer than its box: show its beginning, where the product name stands.
    ComboBox9->lineEdit()->setCursorPosition(0);
    CheckBox1->setChecked(settings.AllowRedirection);
    CheckBox5->setChecked(settings.ObeyRobots);
    CheckBox4->setChecked(settings.UseCache);
    SetEditText(ComboBox4, settings.ShowWordsBefore);
    SetEditText(ComboBox5, settings.ShowWordsAfter);
    CheckBox3->setChecked(settings.StripTags);
    CheckBox6->setChecked(settings.MatchCase);
    CheckBox7->setChecked(settings.WholeWords);
    ShowDefaultEncoding(settings.DefaultEncoding);
}

void TMainForm::BitBtn8Click() {
    std::string error;
    const bool saved = SettingsStore->Save(&error);
    // The buttons are updated before a failure is thrown, so they show the store's state either
    // way; a failure without a message gets a generic one.
    UpdateSaveButtons();
    if (!saved) {
        throw std::runtime_error(error.empty() ? "the settings could not be saved" : error);
    }
}

void TMainForm::BitBtn5Click() {
    // MoveCacheFolder gets the current folder and a chooser; an empty choice yields nullopt, which
    // counts as cancelled.
    const auto chosen = MoveCacheFolder(CacheSetting(), [this]() -> std::optional<std::string> {
        const QString folder = ChooseFolder(ToQString(Text("SEL_DIR")));
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return ToStdString(folder);
    });
    if (chosen) {
        // Edit5Change takes the new folder into the settings and enables save and discard.
        Edit5->setText(ToQString(*chosen));
    }
}

void TMainForm::BitBtn1Click() {
    // The cache is cleared only when the user answers Ok in the warning box.
    ClearCache(CacheSetting(), [this] {
        QMessageBox question(QMessageBox::Warning, ToQString(Text("MBOX_CLEAR_CAPT")),
                             ToQString(Text("MBOX_CLEAR_TEXT")),
                             QMessageBox::Ok | QMessageBox::Cancel, this);
        return question.exec() == QMessageBox::Ok;
    });
}

// The window and the tray icon are matched by name; every other text goes to the child widget of
// that object name, and names with no such widget are skipped.
void TMainForm::ApplyWindowTexts(const std::vector<TWindowText>& texts) {
    for (const TWindowText& text : texts) {
        const QString object = QString::fromStdString(text.Object);
        const QString value = ToQString(text.Value);
        if (object == QLatin1String("MainForm")) {
            if (text.Property == TWindowProperty::Caption) {
                setWindowTitle(value);
            } else if (text.Property == TWindowProperty::FontName) {
                setFont(WithFamily(font(), value));
            }
            continue;
        }
        if (object == QLatin1String("TrayIcon1")) {
            if (text.Property == TWindowProperty::Hint) {
                TrayIcon->setToolTip(value);
            }
            continue;
        }
        auto* widget = findChild<QWidget*>(object);
        if (widget == nullptr) {
            continue;
        }
        switch (text.Property) {
            case TWindowProperty::Caption:
                // A caption goes to a tab page first, then to a label, button, group box or plain
                // text box; other widgets ignore it.
                if (const int tab = PageControl1->indexOf(widget); tab >= 0) {
                    PageControl1->setTabText(tab, value);
                } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                    label->setText(value);
                } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                    button->setText(value);
                } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
                    group->setTitle(value);
                } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
                    // An empty box of text shows its caption as the hint of what it takes.
                    memo->setPlaceholderText(value);
                }
                break;
            case TWindowProperty::Hint:
                widget->setToolTip(value);
                break;
            case TWindowProperty::Items:
                // Items are split from one value and fill either a radio group or a combo box;
                // other widgets ignore them.
                if (auto* radio = dynamic_cast<TRadioGroup*>(widget)) {
                    QStringList items;
                    for (const auto& item : SplitItems(text.Value)) {
                        items << ToQString(item);
                    }
                    radio->SetItems(items);
                } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
                    SetComboItems(box, SplitItems(text.Value));
                }
                break;
            case TWindowProperty::FontName:
                widget->setFont(WithFamily(widget->font(), value));
                break;
        }
    }
    // Legends and mnemonics are applied after the loop, so they act on the texts just set.
    ApplyLegendTexts();
    // Alt+letter reaches the buttons of the search page and those of the settings page.
    GiveMnemonics({BitBtn2, BitBtn4, BitBtn7, BitBtn3, BitBtn6});
    GiveMnemonics({BitBtn1, BitBtn8, BitBtn9});
}
