/*
 * Asks how many codes to insert and how many milliseconds to pause between them. Both spin fields
 * let a whole number of any size be typed, and it is pulled to the nearest bound only when the
 * text is read. That reading happens on Enter, on leaving the field and in done(), so both value()
 * calls are current once exec() returns. The count's range starts at 0 to 0, so the caller sets
 * its maximum before showing the dialog.
 */
#include "marking/forms/FormGetCount.h"

#include "placement/WindowPlacement.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>

namespace kel::marking {

TFormGetCount* FormGetCount = nullptr;

// ---- BoundedSpinEdit --------------------------------------------------------------------

QValidator::State BoundedSpinEdit::validate(QString& input, int&) const
{
    // The range is left out on purpose: with bounds 200 to 10000 a typed 50000 is acceptable here,
    // and valueFromText turns it into 10000.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?\d+\s*$)"));
    const QString text = input.trimmed();
    // An empty field or a lone sign must stay possible, or the user could not clear the field and
    // retype.
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
        return QValidator::Intermediate;
    return number.match(text).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

int BoundedSpinEdit::valueFromText(const QString& text) const
{
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok)   // more digits than any number holds: the bound on its side
        return t.startsWith(QLatin1Char('-')) ? minimum() : maximum();
    // The clamp works on 64 bits before narrowing; 5000000000 cast to int first would wrap to an
    // unrelated number.
    return int(std::clamp<qlonglong>(v, minimum(), maximum()));
}

// Text that is no number yet, such as a lone minus, falls back to the field's last value.
void BoundedSpinEdit::fixup(QString& input) const
{
    int pos = 0;
    QString copy = input;
    if (validate(copy, pos) == QValidator::Acceptable)
        input = textFromValue(valueFromText(input));
    else
        input = textFromValue(value());
}

// ---- TFormGetCount ----------------------------------------------------------------------

namespace {

QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setEnabled(false);
    QFont small = label->font();
    small.setPixelSize(11);
    label->setFont(small);
    return label;
}

} // namespace

TFormGetCount::TFormGetCount(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormGetCount"));
    setWindowTitle(QStringLiteral("Добавление КИЗов в чек"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    setFont(font);

    Label1 = new QLabel(QStringLiteral("Сколько КИЗов вставить в чек?"), this);
    e_count = new BoundedSpinEdit(this);
    e_count->setObjectName(QStringLiteral("e_count"));
    // Until the caller raises the maximum, any typed count reads as 0.
    e_count->setRange(0, 0);
    // The typed text is read on Enter, on leaving the field and on closing, not while typing.
    e_count->setKeyboardTracking(false);
    b_OK = new QPushButton(QStringLiteral("OK"), this);
    b_OK->setDefault(true);
    b_OK->setAutoDefault(true);
    Label2 = hintLabel(QStringLiteral("КИЗы берутся начиная с текущей позиции"), this);
    Label3 = hintLabel(QStringLiteral("Чтобы прервать вставку КИЗов, нажмите и удерживайте кнопку Esc"), this);
    Label4 = new QLabel(QStringLiteral("Пауза между вставкой КИЗов, мс (1000 мс = 1 секунда)"), this);
    se_scan_delay = new BoundedSpinEdit(this);
    se_scan_delay->setObjectName(QStringLiteral("se_scan_delay"));
    // The range comes before the value: under a spin box's default maximum of 99, 1500 would be
    // cut to 99.
    se_scan_delay->setRange(200, 10000);
    se_scan_delay->setValue(1500);
    se_scan_delay->setKeyboardTracking(false);
    Label5 = hintLabel(QStringLiteral("Только для кассового модуля"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(e_count, 1, 0);
    grid->addWidget(b_OK, 1, 1);
    grid->addWidget(Label2, 2, 0, 1, 2);
    grid->addWidget(Label3, 3, 0, 1, 2);
    grid->addWidget(Label4, 4, 0, 1, 2);
    grid->addWidget(se_scan_delay, 5, 0);
    grid->addWidget(Label5, 5, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    QObject::connect(b_OK, &QPushButton::clicked, this, &QDialog::accept);
    e_count->setFocus();
}

// The global is cleared only when it points to this dialog, so the end of another instance leaves
// it alone.
TFormGetCount::~TFormGetCount()
{
    if (FormGetCount == this)
        FormGetCount = nullptr;
}

void TFormGetCount::done(int result)
{
    e_count->interpretText();
    se_scan_delay->interpretText();
    QDialog::done(result);
}

void TFormGetCount::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    PlaceCentred(this);
    // With the text selected, the first digit typed replaces the preset count.
    e_count->setFocus();
    e_count->selectAll();
}

} // namespace kel::marking
