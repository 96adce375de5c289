/*
 * Shows a fixed manual in a read-only text that fills a dialog. The lines are joined once per
 * dialog by text() and handed to the memo, which takes the focus; the dialog filters the memo's
 * events so that Esc closes it from there.
 */
#include "FormHelp.h"

#include "FormFont.h"

#include "placement/WindowPlacement.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kel::shortage {

namespace {

// The manual as the users know it, line for line (line 29's spelling included).
const char16_t* const kHelpLines[] = {
    u"Отчет «Дефектура по РН»",
    u"",
    u"Розничная наценка (РН), руб",
    u"  Сумма розничной наценки (сумма прибыли) для продаж за последние 90 дней, текущая дата не учитывается",
    u"  УСН: РН = Сумма продажи с учетом скидки - Сумма закупа с НДС",
    u"  ОСН: РН = Сумма продажи с учетом скидки - Сумма закупа с НДС - Сумма НДС аптеки",
    u"",
    u"Период отчета, дн",
    u"  Интервал от 1 до 31 дней, находящийся в границах последних 31 дней",
    u"",
    u"Потенциал, руб",
    u"  Потенциал РН за период отчета = (РН / 90) * кол-во дней в периоде отчета",
    u"",
    u"Потери (Деф РН), руб",
    u"  Потери РН за период отчета = (РН / 90) * кол-во дней отсутствия в период отчета",
    u"",
    u"Дефектура по РН, % (Ассортимент, Стоп, Новый, Общая ДРН)",
    u"  Дефектура по РН за период отчета = (Потери / Потенциал) * 100%",
    u"",
    u"Дефектура, дн",
    u"  Количество дней, когда товара не было на остатке. От 0 до 31 дней (с учетом текущей даты)",
    u"",
    u"Продажи, шт",
    u"  Количество товара, проданного за последние 31 дней (с учетом текущей даты)",
    u"",
    u"Код группы аналогов (ГА)",
    u"  Содержимое колонки \"Код товара\" из ассортиментного плана",
    u"  Если строка АП является группой аналогов, то это код ГА",
    u"  Если сторка АП является товаром, то это код товара",
    u"",
    u"Группа аналогов",
    u"  Название группы аналогов или товара (аналогично предыдущему пункту)",
    u"",
    u"ПЛ (прайс-листы)",
    u"  Количество прайс-листов, в которых есть данный товар.",
    u"  Учитываются только актуальные прайс-листы поставщиков:",
    u"   - тип прайс-листа \"Поставщик\"",
    u"   - прайс-лист не блокирован",
    u"   - дата прайс-листа актуальна (с учетом его срока действия)",
    u"   - прайс-листы с суффиксом \"_AUTO\" тоже учитываются",
    u"     т.е., \"Протек\" дает +1 и \"Протек_AUTO\" дает +1 в колонку ПЛ (итого, +2)",
    u"",
    u"Провал - несколько дней, идущие подряд, когда на остатке нет товара",
    u"  При фильтрации выбираются позиции, у которых длина максимального провала",
    u"  не меньше указанного значения. При этом, у позиции должно быть не менее",
    u"  двух провалов.",
    u"",
    u"Фильтр по названию",
    u"  Вводите фрагменты названий товаров (порядок и регистр не важен), либо код товара.",
    u"  Если первым символом указать пробел, то поиск идет с начала слов и чисел",
    u"  Пример использования начального пробела:",
    u"    \"очк\" - найдет \"очки\" и \"платочки\"",
    u"    \" очк\" - найдет только \"очки\"",
    u"    \"50\" - найдет 50, 250, 500",
    u"    \" 50\" найдет только 50 и 500",
    u"",
    u"Закладка \"Процент дефектуры РН\"",
    u"  Ctrl + F - найти АП по названию",
    u"  Enter или двойной щелчок мышью - переход на закладку \"Остатки товара по дням\"",
    u"",
};
// A line lost or added by accident stops the build; an intended change of the manual has to change
// this number as well.
static_assert(std::size(kHelpLines) == 60);

} // namespace

// Static, so the manual can be had without a window. Joining 60 entries puts 59 breaks between
// them, and as the last entry is empty the text ends with a break.
QString TFormHelp::text()
{
    QStringList lines;
    for (const char16_t* line : kHelpLines)
        lines << QString::fromUtf16(line);
    return lines.join(QLatin1Char('\n'));
}

// The form font is set before the memo is made, so that the memo inherits it. The text and the
// event filter are in place before the dialog is fitted to the screen as the last step.
TFormHelp::TFormHelp(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHelp"));
    setWindowTitle(QStringLiteral("Краткая справка"));
    resize(884, 881);
    setMinimumSize(200, 100);
    setBackgroundRole(QPalette::Button);
    SetFormFont(this, QStringLiteral("Segoe UI"), 12);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Only the size departs from the dialog's font: the family is kept, and 12 pixels become 15
    // for the manual's text.
    QFont memo_font = Memo1->font();
    memo_font.setPixelSize(15);
    Memo1->setFont(memo_font);
    Memo1->setReadOnly(true);
    // Comes after setReadOnly, which chooses interaction flags of its own and would overwrite
    // these. The keyboard flag lets the reader select and copy without a mouse.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long lines wrap to the window, at the words where they can: nobody reads a manual sideways.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(text());
    // Memo1 is already assigned here, and eventFilter compares against it to know the memo's
    // events from others.
    Memo1->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    Memo1->setFocus();
    // Taller than a 768-pixel screen at its design size: no larger than the owner's screen.
    FitIntoScreen(this, parent);
}

// Sees the memo's events before the memo does. Returning true ends the handling of Esc here; every
// other event goes on to QDialog's filter and from there to the memo as usual.
bool TFormHelp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Closing a dialog that runs in exec() also ends that call, so control returns to the
        // window that opened the manual.
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kel::shortage
