#pragma once

#include "service/User.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QVBoxLayout;
class QuorvelAPI;

// One person the user may say they are: the pseudo on a rounded gray
// background, darker while highlighted.
class UserRow : public QAbstractButton
{
    Q_OBJECT

public:
    UserRow(const User &user, QWidget *parent = nullptr);
    const User &user() const { return m_user; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    User m_user;
};

// "Who are you": the firm picker ("Tessaro", "Selvane") over the people of
// the picked firm. A click on a person stores their "userId" then their
// "userName". Coming on screen highlights the stored user again, storing
// nothing.
class UserChoiceView : public QWidget
{
    Q_OBJECT

public:
    explicit UserChoiceView(QuorvelAPI &client, QWidget *parent = nullptr);

    // The highlighted user (the panel's own choice, not the people shown in the week).
    const std::optional<User> &selectedUser() const { return m_selected; }
    void selectUser(const User &user);
    void preselectUser();

    QList<UserRow *> rows() const;
    QAbstractButton *firmButton(EntityType entity) const; // nullptr for the internal entity

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildRows();
    void syncFirmPicker();
    void syncHighlight();

    QuorvelAPI &m_client;
    std::optional<User> m_selected;
    QButtonGroup *m_firms;
    QVBoxLayout *m_rowsLayout;
};
