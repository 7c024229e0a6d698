#pragma once

#include <QRgb>
#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

class QUrl;
class TMainForm;

// A program folder of its own for one test: SITEWEND_HOME points at a fresh temporary folder
// for the life of the object.
class TTestHome {
  public:
    TTestHome();
    ~TTestHome();

    std::filesystem::path Path() const;
    // Copies the language file name ("english.lng") from the project's resources into the home.
    void AddLanguageFile(const std::string& name) const;
    void WriteSettings(const std::string& text) const;
    // The text of the file name in the home; empty when it does not exist.
    std::string FileText(const std::string& name) const;
    bool Exists(const std::string& name) const;

  private:
    TTempFolder Folder{"sitewend-window"};
};

// Answers the next message box with the button whose standard role is answer, once it has
// opened (waiting up to 10 s); writes its text and caption to the given strings when set.
void AnswerNextMessageBox(int answer, QString* text = nullptr, QString* caption = nullptr);

// Runs the event loop until done() holds or timeoutMs has passed; returns done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);

// The addresses the window opened with the desktop's handler, recorded instead of opened.
struct TOpenedUrls {
    explicit TOpenedUrls(TMainForm& form);
    std::vector<QUrl> Urls;
};

// The colours of entry 0 of the results list as its painter draws it, selected or not, into a
// strip of its own (400 × 17 pixels on gray, without antialiasing).
std::set<QRgb> EntryPixels(TMainForm& form, bool selected);
