#pragma once

#include "service/User.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QuorvelAPI;

// One person of the user's firm in the toolbar: the pseudo in white on the
// person's colour, in a capsule, more opaque while the person is selected.
// A click adds the person to the selection or takes them out.
class PersonChip : public QAbstractButton
{
    Q_OBJECT

public:
    PersonChip(QuorvelAPI &client, const User &user, QWidget *parent = nullptr);

    const User &user() const { return m_user; }
    bool isSelected() const;
    QColor color() const;

    QSize sizeHint() const override;
    // The name as drawn at the chip's width: whole when it fits, else its
    // start cut with "…". A chip given its natural width draws at most 200
    // pixels of a name.
    QString shownName() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void syncChecked();

    QuorvelAPI &m_client;
    User m_user;
    // The person's stored colour, decoded again only when the stored colours
    // have changed since: every paint asks for it.
    mutable QColor m_color;
    mutable std::optional<quint64> m_colorRevision;
};

// The row of chips: the people of the user's entity, in the client's order,
// rebuilt when the people or the user's entity change.
class PeopleChips : public QWidget
{
    Q_OBJECT

public:
    explicit PeopleChips(QuorvelAPI &client, QWidget *parent = nullptr);

    QList<PersonChip *> chips() const;

private:
    void rebuild();

    QuorvelAPI &m_client;
    QHBoxLayout *m_layout;
};
