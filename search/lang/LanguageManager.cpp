/*
 * Keeps the program's interface languages and the one in force. Entry 0 is the built-in language
 * and entries 1 onward are language files found by ScanForLangFiles, one per identifier.
 * SetLanguageID turns an identifier into an entry index, rewrites the shared constants table and
 * passes the new window texts to the installed handler. Every lookup of an entry from 1 upward
 * goes through FileAt, which bounds-checks the 1-based index. Display names are fixed once, at
 * registration, by DisplayNameOf.
 */
#include "search/lang/LanguageManager.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "search/base/IgnoreCase.h"
#include "search/lang/LanguageNames.h"

namespace {

// Prefers the table's native name over the declared one: id 1049 declaring "Russian" gives
// "Русский", while an id the table lacks with no declared name, say 4000, gives "Language 4000".
std::string DisplayNameOf(int id, const std::string& declaredName) {
    std::string name = NativeLanguageName(id);
    if (name.empty()) {
        name = declaredName;
    }
    return name.empty() ? "Language " + std::to_string(id) : name;
}

// The paths of the regular files (symbolic links followed) directly in folder whose extension
// is ".lng" in any letter case, ascending by file name ignoring ASCII case (bytes break ties).
std::vector<std::filesystem::path> LanguageFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    // The error_code overloads keep the scan from throwing; a folder that cannot be opened, or an
    // iteration failure, ends the loop and keeps the paths already collected.
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // With an error_code, is_regular_file returns false when the status cannot be read, so
        // such an entry is skipped; the extension test runs first, so only ".lng" names are
        // queried.
        std::error_code typeError;
        if (EqualIgnoringCase(it->path().extension().string(), ".lng") &&
            it->is_regular_file(typeError)) {
            paths.push_back(it->path());
        }
    }
    // Names equal ignoring case fall back to byte order, so "A.lng" sorts before "a.lng"; the
    // order matters because the first file carrying an identifier wins in ScanForLangFiles.
    std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
        const auto nameA = a.filename().string();
        const auto nameB = b.filename().string();
        const int order = CompareIgnoringCase(nameA, nameB);
        return order != 0 ? order < 0 : nameA < nameB;
    });
    return paths;
}

}  // namespace

// BuiltInTexts copies the span into an owned vector so WindowTexts can return a vector reference
// for entry 0 too.
TLanguageManager::TLanguageManager()
    : Constants(TConstants::BuiltIn()),
      BuiltInTexts(BuiltInWindowTexts().begin(), BuiltInWindowTexts().end()) {}

// Files registered earlier are kept; one already holding the new identifier can no longer be
// selected, since SetLanguageID tests DefaultID first.
void TLanguageManager::SetDefaultLanguageID(int id) {
    DefaultID = id;
}

int TLanguageManager::ScanForLangFiles(const std::filesystem::path& folder) {
    int registered = 0;
    for (const auto& path : LanguageFilesIn(folder)) {
        auto content = ReadLanguageFile(path);
        // The default identifier is compared as it stands at scan time.
        if (!content || content->ID == DefaultID ||
            std::any_of(Files.begin(), Files.end(), [&](const TFileLanguage& file) {
                return file.Content.ID == content->ID;
            })) {
            continue;
        }
        Files.push_back({DisplayNameOf(content->ID, content->Name), std::move(*content)});
        ++registered;
    }
    return registered;
}

int TLanguageManager::LanguageCount() const {
    return 1 + static_cast<int>(Files.size());
}

std::string TLanguageManager::LanguageNames(int index) const {
    return index == 0 ? DisplayNameOf(DefaultID, {}) : FileAt(index).DisplayName;
}

int TLanguageManager::LanguageIDs(int index) const {
    return index == 0 ? DefaultID : FileAt(index).Content.ID;
}

// Files holding 1049 then 1033 make SetLanguageID(1033) pick index 2; an unknown id falls back to
// index 0.
bool TLanguageManager::SetLanguageID(int id) {
    int index = 0;
    if (id != DefaultID) {
        const auto it = std::find_if(Files.begin(), Files.end(), [&](const TFileLanguage& file) {
            return file.Content.ID == id;
        });
        if (it != Files.end()) {
            index = 1 + static_cast<int>(it - Files.begin());
        }
    }
    // Reselecting the language in force leaves the constants alone and does not call the handler.
    if (index == Current) {
        return false;
    }
    Current = index;
    if (index == 0) {
        Constants = TConstants::BuiltIn();
    } else {
        // File texts are laid over the current table without restoring built-in texts first, so a
        // constant the new file lacks keeps its previous text.
        for (const auto& constant : FileAt(index).Content.Constants) {
            Constants.SetText(constant.Name, constant.Text);
        }
    }
    // Called after Current changes, so the handler receives the new entry's texts.
    if (WindowTextsHandler) {
        WindowTextsHandler(WindowTexts());
    }
    return true;
}

int TLanguageManager::LanguageID() const {
    return LanguageIDs(Current);
}

std::string TLanguageManager::GetConstantValue(std::string_view name) const {
    return Constants.Text(name);
}

const std::vector<TWindowText>& TLanguageManager::WindowTexts() const {
    return Current == 0 ? BuiltInTexts : FileAt(Current).Content.WindowTexts;
}

void TLanguageManager::SetWindowTextsHandler(TWindowTextsHandler handler) {
    WindowTextsHandler = std::move(handler);
}

// Index 1 is Files[0]; 0 and negative indexes throw here, which is why callers treat 0 before
// calling.
const TLanguageManager::TFileLanguage& TLanguageManager::FileAt(int index) const {
    if (index < 1 || index > static_cast<int>(Files.size())) {
        throw std::out_of_range("no interface language at index " + std::to_string(index));
    }
    return Files[static_cast<std::size_t>(index - 1)];
}

// The function-local static is built on first call (initialization is thread-safe in C++) and
// lives until exit.
TLanguageManager& LangManager() {
    static TLanguageManager manager;
    return manager;
}
