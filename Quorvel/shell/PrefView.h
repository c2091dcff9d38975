#pragma once

#include <QWidget>

#include <functional>

class GoogleAccountView;
class HoursOffEditor;
class QPushButton;
class QuorvelAPI;
class SectionHeader;
class Stepper;
class Switch;
class UserChoiceView;

// The preferences panel shown in the window's inspector: who the user is
// ("UTILISATEUR", folded at first), the display settings, visible hours and
// working hours with the data reset ("CONFIGURATION"), the update check and
// the Google Calendar connection ("ENREGISTREMENT"). Every change the user
// makes is stored at once; showing the panel stores nothing.
class PrefView : public QWidget
{
    Q_OBJECT

public:
    explicit PrefView(QuorvelAPI &client, QWidget *parent = nullptr);

    SectionHeader *userHeader() const { return m_userHeader; }
    UserChoiceView *userChoice() const { return m_userChoice; }
    Switch *multiUserSwitch() const { return m_multiUser; }
    Switch *stripedSwitch() const { return m_striped; }
    Stepper *fontSizeStepper() const { return m_fontSize; }
    Stepper *calStartStepper() const { return m_calStart; }
    Stepper *calEndStepper() const { return m_calEnd; }
    HoursOffEditor *hoursOffEditor() const { return m_hoursOff; }
    QPushButton *resetButton() const { return m_reset; }
    GoogleAccountView *googleAccount() const { return m_google; }

    // Sets the steppers from the stored "calHours" (stores nothing).
    void readCalHours();
    // The reset, then its alert; "Relancer l'application" relaunches.
    void resetCloudCaches();
    // How the program ends after a relaunch (the application's quit when unset).
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

Q_SIGNALS:
    // After the reset's alert was answered.
    void resetFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void readSettings();
    void syncFontPreview();

    QuorvelAPI &m_client;
    SectionHeader *m_userHeader;
    UserChoiceView *m_userChoice;
    Switch *m_multiUser;
    Switch *m_striped;
    Stepper *m_fontSize;
    Stepper *m_calStart;
    Stepper *m_calEnd;
    HoursOffEditor *m_hoursOff;
    QPushButton *m_reset;
    GoogleAccountView *m_google;
    std::function<void()> m_terminate;
};
