#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The small building blocks the sheet's sections share.
namespace EditorControls {

// Text styles, sized from the application's font as the system's styles are
// sized from its body text.
enum class TextStyle { title2, title3, headline, body, subheadline, caption };
QFont font(TextStyle style);

// A bordered prominent button: white label on the tint, rounded; dimmed
// while disabled.
void makeProminent(QPushButton *button, const QColor &tint);

} // namespace EditorControls

// One section of the sheet's inset list: its header above a rounded card that
// holds the section's rows.
class SectionBox : public QWidget
{
    Q_OBJECT

public:
    SectionBox(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    // Rows go here, top to bottom.
    QVBoxLayout *rows() const { return m_rows; }

private:
    QLabel *m_header;
    QFrame *m_card;
    QVBoxLayout *m_rows;
};

// A segmented picker: exclusive checkable buttons in a row. Any one segment,
// or none, may be current; a click on a segment reports its value.
class SegmentedPicker : public QWidget
{
    Q_OBJECT

public:
    SegmentedPicker(const QString &accessibleName, const QList<QPair<int, QString>> &segments,
                    QWidget *parent = nullptr);

    std::optional<int> current() const;
    // Shows the value as current without reporting it.
    void setCurrent(std::optional<int> value);
    QAbstractButton *segment(int value) const;

Q_SIGNALS:
    void picked(int value);

private:
    QButtonGroup *m_group;
};

// A row of the chooser's lists: its text (the start of a service's text of
// any length) on a rounded fill that shows whether the row is the marked one.
// A long text takes a few lines, the last one cut with "…".
class ChoiceRow : public QAbstractButton
{
    Q_OBJECT

public:
    ChoiceRow(const QString &id, const QString &text, const QColor &markedFill, QWidget *parent = nullptr);

    QString id() const { return m_id; }
    QString label() const { return m_text; } // as shown
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The lines drawn at that width, joined by line breaks.
    QString shownText(int width) const;

    QString m_id;
    QString m_text;
    QColor m_markedFill;
    bool m_marked = false;
};
