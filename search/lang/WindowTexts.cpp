/*
 * Holds the main window's built-in translation set and lookups into it, the names of the
 * translatable properties, and the splitting of Items values into lines. Table() builds the set
 * once, and both BuiltInWindowTexts and FindBuiltInWindowText read that same storage, so spans and
 * pointers they return stay valid until exit. PropertyNames is indexed by the enum's underlying
 * value, which makes WindowPropertyName and ParseWindowProperty inverses of each other.
 */
#include "search/lang/WindowTexts.h"

#include <array>

#include "search/base/IgnoreCase.h"

namespace {

using enum TWindowProperty;

// The counts offered by the retries, threads and context word boxes.
constexpr const char* CountItems = "1\n2\n3\n4\n5\n6\n7\n10";

// The labels of the settings page are Label4 to Label11, Label19, Label14, Label16 and Label18,
// in the order of the page: proxy address, port, user, password; retries, threads, time-out,
// requests per second to one host; cache path; words before, words after; interface language.
const std::vector<TWindowText>& Table() {
    // Built on first call (function-local static initialization is thread-safe).
    // FindBuiltInWindowText returns the first match, so a second entry for the same (object,
    // property) would never be found. Items values use '\n' between items, so CountItems gives
    // each of the four combo boxes sharing it eight items.
    static const std::vector<TWindowText> table = {
        // Captions.
        {"MainForm", Caption, "Sitewend - локальний пошук інформації на Internet сайтах"},
        {"TabSheet2", Caption, "Пошук"},
        {"TabSheet3", Caption, "Налаштування"},
        {"TabSheet4", Caption, "Повідомлення"},
        {"Label1", Caption, "Стартова адреса :"},
        {"Label2", Caption, "Глибина :"},
        {"Label3", Caption, "Запит :"},
        {"Label4", Caption, "адреса :"},
        {"Label5", Caption, "порт :"},
        {"Label6", Caption, "користувач :"},
        {"Label7", Caption, "пароль :"},
        {"Label8", Caption, "повторів :"},
        {"Label9", Caption, "потоків :"},
        {"Label10", Caption, "таймаут :"},
        {"Label11", Caption, "шлях до кешу :"},
        {"Label14", Caption, "слів, до  :"},
        {"Label15", Caption, "Знайдені сторінки :"},
        {"Label16", Caption, "слів, після :"},
        {"Label18", Caption, "Мова інтерфейсу :"},
        {"Label19", Caption, "запитів/с на хост :"},
        {"Label20", Caption, "кодування за замовчуванням :"},
        {"GroupBox1", Caption, "Закачка"},
        {"GroupBox2", Caption, "Пошук"},
        {"GroupBox3", Caption, "Кеш"},
        {"GroupBox5", Caption, "Параметри проксі серверу"},
        {"GroupBox6", Caption, "Агент користувача"},
        {"RadioGroup1", Caption, "Тип проксі серверу"},
        {"RadioGroup2", Caption, "Перехід по посиланням"},
        {"CheckBox1", Caption, "дозволити перенаправлення"},
        {"CheckBox2", Caption, "Регулярний вираз"},
        {"CheckBox3", Caption, "видаляти теги html до пошуку"},
        {"CheckBox4", Caption, "завжди використовувати кеш"},
        {"CheckBox5", Caption, "дотримуватися robots.txt"},
        {"CheckBox6", Caption, "Враховувати регістр"},
        {"CheckBox7", Caption, "Цілі слова"},
        {"CheckBox8", Caption, "Сторінки без запиту"},
        {"Memo2", Caption, "Ще запити, по одному в рядку"},
        {"BitBtn1", Caption, "Очистити кеш"},
        {"BitBtn2", Caption, "Пошук"},
        {"BitBtn3", Caption, "Вихід"},
        {"BitBtn4", Caption, "Припинити пошук"},
        {"BitBtn6", Caption, "Залишити лише відмічені сторінки"},
        {"BitBtn7", Caption, "Допомога"},
        {"BitBtn8", Caption, "Зберегти поточні зміни"},
        {"BitBtn9", Caption, "Скасувати поточні зміни"},
        // Hints.
        {"CheckListBox2", Hint,
         "Подвійне клацання лівою кнопкою миші на елементі - завантаження сторінки з Internet, "
         "права кнопка - сторінка з кешу"},
        {"SpeedButton4", Hint, "Зняти мітку з усіх елементів списку"},
        {"SpeedButton5", Hint, "Помітити всі елементи списку"},
        {"SpeedButton6", Hint, "Інвертувати мітки елементів списку"},
        {"RadioGroup1", Hint, "За замовченням використовуються налаштування Internet Explorer'a"},
        {"RadioGroup2", Hint,
         "Будуть оброблені посилання : з усіх сайтів, що зустрінуться/лише з сайту початкової "
         "адреси/лише за шляхом початкової адреси і в середині цього шляху"},
        {"GroupBox3", Hint, "Використовується при повторному пошуці"},
        {"GroupBox5", Hint,
         "Ці параметри діють лише тоді, коли в групі \"Тип проксі серверу\" вибрано пункт "
         "\"використати проксі\""},
        {"CheckBox1", Hint, "Чи обробляти перенаправлені посилання"},
        {"CheckBox2", Hint, "Чи є запит регулярним виразом"},
        {"CheckBox3", Hint,
         "Видаляти html-теги зі сторінок перед пошуком входження в них виразу з запиту"},
        {"CheckBox5", Hint,
         "Спочатку завантажувати robots.txt кожного сайту, пропускати сторінки, які він "
         "забороняє цьому агенту користувача, і витримувати між запитами паузу, якої він вимагає"},
        {"CheckBox6", Hint,
         "Чи мають збігатися й великі та малі літери; без позначки \"київ\" знаходить і "
         "\"Київ\", і \"КИЇВ\""},
        {"CheckBox7", Hint,
         "Знаходити запит лише як окреме слово: без літери, цифри чи \"_\" безпосередньо до "
         "і після нього"},
        {"CheckBox8", Hint,
         "Показати сторінки, на яких не знайдено жодного запиту, замість тих, на яких він є"},
        {"Memo2", Hint,
         "Інші запити, кожен у своєму рядку; сторінку буде показано, якщо на ній знайдено хоча "
         "б один запит"},
        {"Edit3", Hint, "Час очікування одержання сторінки"},
        {"Edit5", Hint, "При зміні даного шляху весь вміст кешу буде перенесено за новим шляхом"},
        {"Edit10", Hint,
         "Найбільша кількість запитів за секунду до одного хосту; 0 - без обмеження; можна "
         "дробове число, наприклад 0,5"},
        {"ComboBox1", Hint, "Максимальне заглиблення при пошуці (сторінок)"},
        {"ComboBox2", Hint, "Кількість повторів запиту на одержання сторінки"},
        {"ComboBox3", Hint, "Кількість сторінок, що одержуються одночасно"},
        {"ComboBox4", Hint,
         "Показувати цю кількість слів до знайденного виразу при відображенні результатів "
         "пошуку"},
        {"ComboBox5", Hint,
         "Показувати цю кількість слів після знайденного виразу при відображенні результатів "
         "пошуку"},
        {"ComboBox9", Hint,
         "Заголовок User-Agent, що надсилається з кожним запитом; у списку - звичайний і той, що "
         "називає цю програму"},
        {"ComboBox10", Hint,
         "Кодування сторінки, що не називає свого кодування ні в заголовку, ні в мета-тезі і "
         "яке не вдалося розпізнати за її байтами"},
        {"BitBtn10", Hint, "Про програму"},
        {"TrayIcon1", Hint, "Sitewend"},
        // Item lists.
        {"RadioGroup1", Items, "пряме з`єднання\nвикористати проксі\nналаштування ІЕ"},
        {"RadioGroup2", Items, "всі\nзі стартового сайту\nзі стартового шляху"},
        {"ComboBox1", Items, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"},
        {"ComboBox2", Items, CountItems},
        {"ComboBox3", Items, CountItems},
        {"ComboBox4", Items, CountItems},
        {"ComboBox5", Items, CountItems},
        // Font names.
        {"MainForm", FontName, "MS Sans Serif"},
        {"PageControl1", FontName, "MS Sans Serif"},
        {"CheckListBox2", FontName, "Courier New"},
        {"ListBox1", FontName, "Courier New"},
        {"StatusBar1", FontName, "Courier New"},
        {"Panel3", FontName, "Courier New"},
    };
    // A reference to the static, which the span returned by BuiltInWindowTexts views directly.
    return table;
}

// Order must match the enum declaration (Caption, Hint, Items, FontName), because values are cast
// to and from these indexes.
constexpr std::array<std::string_view, 4> PropertyNames = {"Caption", "Hint", "Items", "FontName"};

}  // namespace

// The vector converts to a span over all entries in table order, without copying.
std::span<const TWindowText> BuiltInWindowTexts() {
    return Table();
}

// Linear scan: the property must match exactly and the object ignoring ASCII case, so ("label1",
// Caption) finds the "Label1" caption. The pointer aims into the static table.
const TWindowText* FindBuiltInWindowText(std::string_view object, TWindowProperty property) {
    for (const auto& text : Table()) {
        if (text.Property == property && EqualIgnoringCase(text.Object, object)) {
            return &text;
        }
    }
    return nullptr;
}

// at() throws std::out_of_range for a value outside the four enumerators, such as one cast from 4.
std::string_view WindowPropertyName(TWindowProperty property) {
    return PropertyNames.at(static_cast<std::size_t>(property));
}

// Returns the enumerator whose index matches, so "hint" gives Hint; an empty name or "Font" gives
// nullopt.
std::optional<TWindowProperty> ParseWindowProperty(std::string_view name) {
    for (std::size_t i = 0; i < PropertyNames.size(); ++i) {
        if (EqualIgnoringCase(PropertyNames[i], name)) {
            return static_cast<TWindowProperty>(i);
        }
    }
    return std::nullopt;
}

// Each line feed closes one item, so "a\nb" gives "a" and "b", a trailing feed adds an empty last
// item ("a\n" gives "a" and ""), and "\n" alone gives two empty items; only a wholly empty value
// gives none.
std::vector<std::string> SplitItems(std::string_view value) {
    std::vector<std::string> items;
    if (value.empty()) {
        return items;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find('\n', start);
        // When no feed remains, a count of npos makes substr take the rest of the value.
        items.emplace_back(value.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return items;
        }
        start = end + 1;
    }
}
