#include "shell/ColorPopover.h"

#include "shell/PanelWidgets.h"

#include <QColorDialog>
#include <QLabel>
#include <QVBoxLayout>

ColorPopover::ColorPopover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_picker(new QColorDialog(this))
{
    setObjectName(QStringLiteral("colorPopover"));
    setAccessibleName(QStringLiteral("Sélectionnez une couleur"));
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_NoMouseReplay);

    auto *title = new QLabel(QStringLiteral("Sélectionnez une couleur"), this);
    title->setAlignment(Qt::AlignHCenter);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    // The picker lives inside the popover, without its own buttons: a pick
    // is applied at once.
    m_picker->setWindowFlags(Qt::Widget);
    m_picker->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel);
    m_picker->setAccessibleName(QStringLiteral("Couleur"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(title);
    layout->addWidget(m_picker);

    // The picker is a dialog: Escape, typed anywhere in it, rejects it, and a
    // rejected dialog hides itself. Here that closes the popover instead, and
    // the picker stays in place for the next opening.
    connect(m_picker, &QDialog::finished, this, [this] {
        close();
        m_picker->setVisible(true);
    });

    connect(m_picker, &QColorDialog::currentColorChanged, this, [this](const QColor &color) {
        if (color == m_color)
            return;
        const QColor previous = m_color;
        m_color = color;
        Q_EMIT colorChanged(previous, color);
    });
}

void ColorPopover::setColor(const QColor &color)
{
    m_color = color;
    const QSignalBlocker quiet(m_picker);
    m_picker->setCurrentColor(color);
}

void ColorPopover::popUp(QWidget *anchor)
{
    adjustSize();
    showPopupAt(this, anchor ? anchor->mapToGlobal(QPoint(anchor->width() + 4, 0)) : QPoint(0, 0), anchor);
}
