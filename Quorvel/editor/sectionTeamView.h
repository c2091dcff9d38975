#pragma once

#include "service/User.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class EditorModel;
class QHBoxLayout;
class QScrollArea;
class SegmentedPicker;

// One person in the team section: the pseudo on the person's colour in a
// capsule, opaque with white headline text while chosen, faded otherwise.
class TeamChip : public QAbstractButton
{
    Q_OBJECT

public:
    TeamChip(const User &user, const QColor &color, QWidget *parent = nullptr);

    const User &user() const { return m_user; }
    QColor color() const { return m_color; }
    // 1 while chosen, 0.3 otherwise.
    qreal chipOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The chip shows the sheet's selection: a tap asks the section, which may
    // keep the person chosen (a booking's only person), so it flips nothing itself.
    void nextCheckState() override {}

private:
    QFont chipFont() const;

    User m_user;
    QColor m_color;
    QString m_shown; // what is drawn and named of the pseudo
};

// "Équipe": the firm picker and one chip per person of the chosen firm. A tap
// adds or removes a person for a work item, or makes them the only one for a
// booking. The chosen people live in the sheet.
class sectionTeamView : public QWidget
{
    Q_OBJECT

public:
    sectionTeamView(EditorModel &model, bool multiUser, QWidget *parent = nullptr);

    // The section comes on screen: the picker shows the user's own firm and
    // the selection starts from what the item names.
    void appear();

    EntityType entity() const { return m_entity; }
    void setEntity(EntityType entity);
    SegmentedPicker *firmPicker() const { return m_picker; }
    QList<TeamChip *> chips() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildChips();
    void fitHeight();
    void showSelection();

    EditorModel &m_model;
    bool m_multiUser;
    EntityType m_entity = EntityType::tessaro;
    SegmentedPicker *m_picker;
    QScrollArea *m_scroll;
    QWidget *m_chipRow;
    QHBoxLayout *m_chipLayout;
};
