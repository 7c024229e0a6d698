/*
 * Holds the interface text table: a built-in list of names and default texts is copied once, on
 * first use, into a TConstants, which is then looked up by name ignoring case. Find does a binary
 * search over Entries, and Text and SetText both go through it. Entries must therefore keep the
 * order BuiltIn copies them in. SetText replaces only texts, so that order never changes after the
 * copy.
 */
#include "search/lang/Constants.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "search/base/IgnoreCase.h"

namespace {

struct TBuiltInConstant {
    const char* Name;
    const char* Text;
};

// Ascending by name; the texts keep their trailing spaces, which separate them from the number
// or name that follows when they are shown.
constexpr TBuiltInConstant BuiltInTable[] = {
    {"A_BTN", "Добре"},
    {"A_CAPT", "Про програму :"},
    {"A_TXT", "локальний пошук в мережі Internet"},
    {"BAD_ADDRESS", "Цю адресу не можна прочитати (без хоста, з хибним портом чи символом): "},
    {"DONE", "ЗАВЕРШЕНО : "},
    {"DONT_ASK_CACHE", "Завжди використовувати кеш і більше не питати"},
    {"DONWLOADING", "завантажується : "},
    {"ERRORS", "помилок : "},
    {"EXPORT_CAPT", "Експорт результатів"},
    {"EXPORT_CSV", "Таблиця CSV"},
    {"EXPORT_ERROR", "Не вдалося записати файл експорту : "},
    {"EXPORT_HTML", "Сторінка HTML"},
    {"EXPORT_JSON", "Дані JSON"},
    {"FERROR", "Помилка! "},
    {"FETCH_FAILED", "Сторінку не вдалося завантажити"},
    {"FILE_ERROR", "Запис файла : "},
    {"FINISHING", "зупиняю..."},
    {"FOUND_PAGES", "Знайдено сторінок: "},
    {"HEAD_CONTROL",
     "Розрив рядка, табуляцію чи інший керівний символ не можна надіслати в заголовку запиту; "
     "виправте налаштування: "},
    {"HITS_LIMIT", "Забагато збігів, показано не всі : "},
    {"IN_QUEUE", "В ЧЕРЗІ : "},
    {"IS_FINISHED", "Дія завершена."},
    {"IS_STOPPED", "Пошук зупинено."},
    {"IS_WORKING", "Працюю..."},
    {"LEGEND_ELSEWHERE", "на інших сайтах"},
    {"LEGEND_ON_HOST", "в інших розділах початкового сайту"},
    {"LEGEND_UNDER_PATH", "у початковому шляху"},
    {"MBOX_CACHE_CAPT", "Шукати в кеші ?"},
    {"MBOX_CACHE_DATE", "Сайт обійдено : "},
    {"MBOX_CACHE_TEXT",
     "Пошук в кеші не викотристовує Internet та є більш швидким,\r\n"
     " однак може видати застарілу інформацію\r\n"
     " Файлів в кеші по запиту : "},
    {"MBOX_CLEAR_CAPT", "Ви впевнені?"},
    {"MBOX_CLEAR_TEXT", "Очистка кеша видалить усі завантажені файли."},
    {"MBOX_QUIT_CAPT", "Пошук не завершено!"},
    {"MBOX_QUIT_TEXT", "Ви впевнені, що бажаєтє вийти?"},
    {"MENU_COPY", "Копіювати адресу"},
    {"MENU_EXPORT", "Експорт..."},
    {"MENU_OPEN", "Відкрити"},
    {"MENU_OPEN_CACHED", "Відкрити копію з кешу"},
    {"MENU_SELECT_ALL", "Виділити все"},
    {"MENU_UNDO_KEEP", "Скасувати «Залишити лише відмічені»"},
    {"NO_CACHE", "Кеш не містить сторінок цієї адреси : "},
    {"NO_HELP", "Сторінки довідки не встановлено: "},
    {"NO_QUERY_IN_PAGE", "Жоден запит не знайдено на цій сторінці."},
    {"NO_START_ADDRESS", "Введіть адресу сайту для пошуку."},
    {"NOT_WEB_ADDRESS", "Це не веб-адреса (http:// або https://): "},
    {"NOTHING_FOUND", "Нічого не знайдено."},
    {"PAGE", "Сторінка"},
    {"QUERY", "Запит"},
    {"REGEXP_ERROR", "Помилка обробки регулярного виразу (позиція : "},
    {"REGEXP_FERROR", "Пошук виразу: помилка "},
    {"REGEXP_LIMIT", "регулярний вираз потребує забагато роботи на сторінці "},
    {"RETRIES", "повторів : "},
    {"SEL_DIR", "Виберіть шлях до кешу :"},
    {"SHOW_WINDOW", "Показати вікно"},
    {"SITE_BUSY", "Цей сайт зараз шукає інша копія програми : "},
    {"SPAGE", "СТОРІНКА : "},
    {"TO_ANALYZE", "до аналізу : "},
};

}  // namespace

const TConstants& TConstants::BuiltIn() {
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe; every later call returns the same object. Being const, it cannot be changed:
    // other texts need a copy on which SetText is called.
    static const TConstants table = [] {
        TConstants built;
        for (const auto& entry : BuiltInTable) {
            built.Entries.push_back({entry.Name, entry.Text});
        }
        return built;
    }();
    return table;
}

const TConstant& TConstants::At(std::size_t index) const {
    // vector::at does the range check, which is what makes a past-the-end index throw.
    return Entries.at(index);
}

std::optional<std::size_t> TConstants::Find(std::string_view name) const {
    // lower_bound stops at the first entry not less than name ignoring case, e.g. "page" lands on
    // "PAGE".
    const auto it = std::lower_bound(Entries.begin(), Entries.end(), name,
                                     [](const TConstant& entry, std::string_view key) {
                                         return CompareIgnoringCase(entry.Name, key) < 0;
                                     });
    // The equality test is needed because lower_bound also stops at the next larger name: "PAGES"
    // lands on "QUERY" and so is reported as missing.
    if (it == Entries.end() || CompareIgnoringCase(it->Name, name) != 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - Entries.begin());
}

const std::string& TConstants::Text(std::string_view name) const {
    const auto index = Find(name);
    if (!index) {
        // A missing name throws instead of returning an empty text, so a misspelt constant name in
        // the program cannot go unnoticed.
        throw std::out_of_range("unknown interface text constant: " + std::string(name));
    }
    return Entries[*index].Text;
}

bool TConstants::SetText(std::string_view name, std::string text) {
    const auto index = Find(name);
    if (!index) {
        return false;
    }
    // Only the text is replaced; the name, and with it the sort order Find depends on, stays as it
    // was.
    Entries[*index].Text = std::move(text);
    return true;
}
