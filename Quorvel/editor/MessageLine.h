#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>

class QAction;

// A message of the service's (an error, a refusal: up to a bounded text of
// thousands of characters, with line breaks, or one long word) on at most a
// few lines of the width it gets, the last one cut with "…", so that it
// never pushes what lies below it. The label's text stays whole: its tooltip
// shows it as plain text (as one paragraph, within the screen), "Copier" in
// its context menu copies it as it is, and a screen reader reads it.
class MessageLine : public QLabel
{
    Q_OBJECT

public:
    explicit MessageLine(int maxLines, QWidget *parent = nullptr);

    // The text, its tooltip and what "Copier" copies.
    void setMessage(const QString &text);

    // The lines drawn at the line's present width.
    QStringList shownLines() const;
    // As tall as the most lines it shows, its margins included.
    int mostHeight() const;
    QAction *copyAction() const { return m_copy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The lines drawn when the label is `width` wide, margins included.
    const QStringList &linesAt(int width) const;
    int heightOfLines(qsizetype count) const;

    int m_maxLines;
    QAction *m_copy;
    // The lines last laid out, and for what: the text is laid out again only
    // when it, the font or the width changes, not at every paint.
    mutable QString m_laidText;
    mutable QFont m_laidFont;
    mutable int m_laidWidth = -1;
    mutable QStringList m_laidLines;
};
