#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/lang/Constants.h"
#include "search/lang/LanguageFile.h"
#include "search/lang/WindowTexts.h"

// The interface languages of the program and the language in force. Entry 0 is the built-in
// language (the built-in constants and window texts, identifier DefaultLanguageID()); entries 1
// onward are the language files registered by ScanForLangFiles, in registration order. Not
// thread-safe: used from the window's thread only.
class TLanguageManager {
  public:
    // Receives the window texts to set after the language in force has changed.
    using TWindowTextsHandler = std::function<void(const std::vector<TWindowText>&)>;

    // Default identifier 1058, no language files, the built-in language in force.
    TLanguageManager();

    // The identifier of entry 0. Set it before scanning: a file declaring this identifier is not
    // registered.
    void SetDefaultLanguageID(int id);
    int DefaultLanguageID() const { return DefaultID; }

    // Registers every valid language file ("*.lng", extension case ignored) directly in folder,
    // without descending into subfolders, in ascending order of file name (ASCII case ignored,
    // ties by bytes). A file that cannot be read or is malformed, and a file declaring the default
    // identifier or one already registered, is skipped. A missing or unreadable folder registers
    // nothing. Returns the number of files registered; may be called again for further folders.
    int ScanForLangFiles(const std::filesystem::path& folder);

    // 1 + the number of registered language files.
    int LanguageCount() const;
    // The display name of entry index: the language's own name from NativeLanguageName(), else
    // the name the file declares, else "Language <identifier>". Throws std::out_of_range for an
    // index outside 0..LanguageCount()-1.
    std::string LanguageNames(int index) const;
    // The identifier of entry index (entry 0: DefaultLanguageID()). Throws std::out_of_range for
    // an index outside 0..LanguageCount()-1.
    int LanguageIDs(int index) const;

    // Puts the language with identifier id in force; an identifier that is neither the default
    // one nor that of a registered file selects the built-in language. When that language is
    // already in force nothing happens and false is returned. Otherwise the constants change (the
    // built-in language restores every built-in text; a file language replaces the texts it
    // translates and leaves the others as they are), the window texts handler is called with
    // WindowTexts(), and true is returned.
    bool SetLanguageID(int id);
    // The identifier of the language in force.
    int LanguageID() const;
    // The index of the language in force (0 for the built-in language).
    int LanguageIndex() const { return Current; }

    // The text of the named constant (ASCII case ignored) in the language in force. Throws
    // std::out_of_range for a name that is not in the constants table.
    std::string GetConstantValue(std::string_view name) const;

    // The window texts of the language in force: for the built-in language the whole translation
    // set with its built-in texts, so that setting them restores every designed text; for a file
    // language the entries the file gives. Valid until the next ScanForLangFiles.
    const std::vector<TWindowText>& WindowTexts() const;
    // Installs the handler called by every SetLanguageID that changes the language (replacing any
    // earlier one; an empty function removes it).
    void SetWindowTextsHandler(TWindowTextsHandler handler);

  private:
    struct TFileLanguage {
        std::string DisplayName;
        TLanguageFile Content;
    };

    const TFileLanguage& FileAt(int index) const;

    int DefaultID = 1058;
    std::vector<TFileLanguage> Files;
    int Current = 0;
    TConstants Constants;
    std::vector<TWindowText> BuiltInTexts;
    TWindowTextsHandler WindowTextsHandler;
};

// The one language manager of the process.
TLanguageManager& LangManager();
