#pragma once

#include <QWidget>

// The preferences panel shown in the window's inspector.
class PrefView : public QWidget
{
    Q_OBJECT

public:
    explicit PrefView(QWidget *parent = nullptr);
};
