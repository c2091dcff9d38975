/*
 * Sets up the preferences panel's object name, accessible name and least width.
 */
#include "app/PrefView.h"

PrefView::PrefView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PrefView"));
    setAccessibleName(QStringLiteral("Préférences"));
    setMinimumWidth(260);
}
