#pragma once

#include "shell/PeopleChips.h"

// One person of the people sidebar: a person chip drawn as a sidebar row —
// the pseudo in bold white on the person's colour, in a capsule as wide as
// the name; the whole row takes the click. Its context menu offers
// "Changer la couleur".
class PersonRow : public PersonChip
{
    Q_OBJECT

public:
    PersonRow(QuorvelAPI &client, const User &user, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void changeColorRequested(const User &user);

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
