/*
 * Shows the item's day, the hours-undefined switch and the start and end hours, and writes each
 * user change back through the model's edit. Every sprintChanged first runs syncEndDate, then
 * showItem. syncEndDate compares a text key of the start with the last one seen and, when the
 * start moved, copies the start's day into the end. showItem refills the controls with their
 * signals blocked, and it shows either the switch or the two hour rows.
 */
#include "editor/sectionDateView.h"

#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "service/LocalDates.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

sectionDateView::sectionDateView(EditorModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new SectionBox(QStringLiteral("Date et Heure"), this);
    outer->addWidget(box);
    auto *form = m_form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->rows()->addLayout(form);

    // Plain-text labels, so no label text is read as markup.
    const auto label = [this](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setTextFormat(Qt::PlainText);
        return l;
    };

    m_date = new QDateEdit(this);
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_date->setAccessibleName(QStringLiteral("Date"));
    form->addRow(label(QStringLiteral("Date")), m_date);

    m_undefined = new QCheckBox(this);
    m_undefined->setAccessibleName(QStringLiteral("Horaire non défini"));
    form->addRow(label(QStringLiteral("Horaire non défini")), m_undefined);

    m_start = new QTimeEdit(this);
    m_start->setDisplayFormat(QStringLiteral("HH:mm"));
    m_start->setAccessibleName(QStringLiteral("Heure début"));
    form->addRow(label(QStringLiteral("Heure début")), m_start);

    m_end = new QTimeEdit(this);
    m_end->setDisplayFormat(QStringLiteral("HH:mm"));
    m_end->setAccessibleName(QStringLiteral("Heure fin"));
    form->addRow(label(QStringLiteral("Heure fin")), m_end);

    // A new day keeps the start's time of day.
    connect(m_date, &QDateEdit::dateChanged, this, [this](const QDate &day) {
        // Each edit makes the model emit sprintChanged, which runs syncEndDate and showItem again.
        m_model.edit([&day](Sprint &s) { s.setStart(LocalDates::at(day, s.startDateTime().time())); });
    });
    connect(m_start, &QTimeEdit::timeChanged, this, [this](const QTime &time) {
        m_model.edit([&time](Sprint &s) { s.setStart(LocalDates::at(s.startDateTime().date(), time)); });
    });
    connect(m_end, &QTimeEdit::timeChanged, this, [this](const QTime &time) {
        // Only the end's time changes here; its day stays, so syncEndDate alone moves the end to
        // another day.
        m_model.edit([&time](Sprint &s) { s.setEnd(LocalDates::at(s.endDateTime().date(), time)); });
    });
    connect(m_undefined, &QCheckBox::toggled, this, [this](bool on) {
        m_model.edit([on](Sprint &s) { s.setAllDay(on); });
    });

    // Seeded before the connections, so the first sprintChanged resets the end only if the start
    // really moved.
    m_lastStart = startKey();
    // Connected before showItem, so the shown end already carries the start's day. The edit inside
    // syncEndDate emits sprintChanged once more; that inner call finds the key unchanged and
    // stops.
    connect(&m_model, &EditorModel::sprintChanged, this, &sectionDateView::syncEndDate);
    connect(&m_model, &EditorModel::sprintChanged, this, &sectionDateView::showItem);
    showItem();
}

QString sectionDateView::startKey() const
{
    // The start instant, as its texts give it: an absent or empty hour is
    // midnight. Texts that do not read still compare as texts.
    const Sprint &s = m_model.sprint();
    // With start date D and no start_hour, the key is "D 00:00", the same as with start_hour
    // "00:00".
    const QString hour = s.start_hour && !s.start_hour->isEmpty() ? *s.start_hour : QStringLiteral("00:00");
    return s.start_date + u' ' + hour;
}

void sectionDateView::syncEndDate()
{
    const QString key = startKey();
    // Without this guard every edit, an end-hour change included, would set the end back to the
    // start's day.
    if (key == m_lastStart)
        return;
    m_lastStart = key;
    // Only the end's day text is copied; its hour stays as it was.
    m_model.edit([](Sprint &s) { s.end_date = s.start_date; });
}

void sectionDateView::showItem()
{
    const Sprint &s = m_model.sprint();
    const bool undefined = s.isScheduleUndefined();
    const QDateTime start = s.startDateTime();
    const QDateTime end = s.endDateTime();
    // Showing the item is no edit of it.
    const QSignalBlocker blockDate(m_date);
    const QSignalBlocker blockToggle(m_undefined);
    const QSignalBlocker blockStart(m_start);
    const QSignalBlocker blockEnd(m_end);
    m_date->setDate(start.date());
    m_undefined->setChecked(undefined);
    m_start->setTime(start.time());
    m_end->setTime(end.time());
    // The switch row is shown only while the hours are undefined; once it is turned off, the start
    // and end rows take its place.
    m_form->setRowVisible(m_undefined, undefined);
    m_form->setRowVisible(m_start, !undefined);
    m_form->setRowVisible(m_end, !undefined);
}
