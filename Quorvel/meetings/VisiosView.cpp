/*
 * Builds the sheet of today's video meetings: a drawn picture above a stack of three pages (a
 * spinner, the "none" text and a scrolling list of VisioRow buttons), with a close button laid
 * over the top right corner. Loading starts at the first showEvent and runs as a task that holds
 * only a QPointer to the sheet. Its result goes through setVisios, which adds one row per meeting
 * and picks the page to show. showContent sizes the sheet to the shown page only. A click on a row
 * hands the meeting's address to Browser::open and accepts the sheet.
 */
#include "meetings/VisiosView.h"

#include "kit/Palette.h"
#include "meetings/Spinner.h"
#include "meetings/VisioRow.h"
#include "platform/Browser.h"
#include "platform/Icons.h"
#include "platform/Task.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Both the pixmap's logical size and the label's fixed size come from this value, so the label
// always fits the picture.
constexpr int pictureSide = 100;

// A person in a rounded square with a camera badge in its corner, in gray at
// half opacity, `pictureSide` points square.
QPixmap meetingsPicture(qreal ratio)
{
    // The pixmap is allocated in device pixels and then tagged with the ratio; at ratio 2 it holds
    // 200×200 pixels but paints as 100×100 points.
    QPixmap shape(QSize(pictureSide, pictureSide) * ratio);
    shape.setDevicePixelRatio(ratio);
    // The pixmap starts transparent so that only the drawn shapes show and the Clear pass below
    // leaves real holes.
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = Palette::gray();
        p.setPen(QPen(ink, 5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(6, 6, 76, 76), 16, 16);

        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(44, 34), 13, 13);
        QPainterPath shoulders;
        shoulders.moveTo(20, 76);
        shoulders.cubicTo(20, 50, 68, 50, 68, 76);
        shoulders.closeSubpath();
        p.drawPath(shoulders);

        // The badge cuts its place out of the square before it is drawn.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // In Clear mode the disc erases whatever lies under it; SourceOver is restored before the
        // camera's body and lens are drawn into the gap.
        p.drawEllipse(QPointF(78, 78), 22, 22);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawRoundedRect(QRectF(60, 69, 23, 18), 4, 4);
        p.drawPolygon(QPolygonF{{85, 75}, {97, 68}, {97, 88}, {85, 81}});
    }
    // The shape is finished at full opacity first, cut-out included, and only then drawn once at
    // half opacity, so the whole picture is dimmed evenly.
    QPixmap picture(shape.size());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setOpacity(0.5);
    p.drawPixmap(0, 0, shape);
    return picture;
}

} // namespace

VisiosView::VisiosView(QuorvelAPI &client, QWidget *parent)
    : QDialog(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("VisiosView"));
    setWindowTitle(QStringLiteral("Visios du jour"));
    setAccessibleName(windowTitle());
    setMinimumWidth(280); // room for the title bar the window manager adds

    // The content column, centred.
    auto *column = new QWidget(this);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(30, 30, 30, 30);
    columnLayout->setSpacing(0);

    auto *picture = new QLabel(column);
    // The picture is rendered at this widget's pixel ratio so it stays sharp on high-density
    // screens.
    picture->setPixmap(meetingsPicture(devicePixelRatioF()));
    picture->setFixedSize(pictureSide, pictureSide);
    picture->setAccessibleName(QStringLiteral("Visios"));
    columnLayout->addWidget(picture, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(16);

    // The pages must be added in this order: spinner() returns widget(0), so the spinner page has
    // to come first.
    m_content = new QStackedWidget(column);

    auto *spinnerPage = new QWidget(m_content);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(new Spinner(spinnerPage), 0, Qt::AlignHCenter | Qt::AlignTop);
    m_content->addWidget(spinnerPage);

    m_empty = new QLabel(QStringLiteral("Pas de visio aujourd'hui…"), m_content);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_content->addWidget(m_empty);

    m_list = new QScrollArea(m_content);
    // With a resizable widget and no horizontal bar, the rows take the viewport's width and only
    // scroll vertically.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setBackgroundRole(QPalette::Base);
    m_list->setAccessibleName(QStringLiteral("Visios"));
    auto *rowsBox = new QWidget(m_list);
    rowsBox->setBackgroundRole(QPalette::Base);
    m_rows = new QVBoxLayout(rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch stays the layout's last item: setVisios inserts each row just before it, which
    // keeps the rows packed at the top.
    m_rows->addStretch(1);
    m_list->setWidget(rowsBox);
    m_content->addWidget(m_list);

    // The spinner is chosen before the stack joins the column, so the sheet's first size is worked
    // out from the spinner page alone.
    showContent(spinnerPage);
    columnLayout->addWidget(m_content, 1);

    // The close button sits above the column in the top right corner.
    auto *corner = new QWidget(this);
    auto *cornerLayout = new QVBoxLayout(corner);
    cornerLayout->setContentsMargins(15, 15, 15, 15);
    m_close = new QToolButton(corner);
    m_close->setAutoRaise(true);
    m_close->setIcon(Icons::symbol(QStringLiteral("xmark")));
    m_close->setIconSize(QSize(20, 20));
    m_close->setToolTip(QStringLiteral("Fermer"));
    m_close->setAccessibleName(QStringLiteral("Fermer"));
    m_close->setCursor(Qt::PointingHandCursor);
    cornerLayout->addWidget(m_close);
    // The close button rejects, while opening a meeting accepts, so callers can tell the two
    // outcomes apart.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);

    // The column and the corner share one grid cell, so the button overlaps the column instead of
    // taking a row or column of its own.
    auto *layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(column, 0, 0);
    layers->addWidget(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    // Raising keeps the corner above the column that shares its cell, so clicks on the button
    // reach it.
    corner->raise();
}

QAbstractButton *VisiosView::closeButton() const
{
    return m_close;
}

QList<QAbstractButton *> VisiosView::rows() const
{
    QList<QAbstractButton *> out;
    // The stretch item has no widget, and casting its null widget yields null, so only real rows
    // are collected.
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto *row = qobject_cast<QAbstractButton *>(m_rows->itemAt(i)->widget()))
            out.append(row);
    }
    return out;
}

QWidget *VisiosView::currentContent() const
{
    return m_content->currentWidget();
}

QWidget *VisiosView::spinner() const
{
    return m_content->widget(0);
}

void VisiosView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // showEvent fires at every showing; the flag limits loading to the first one.
    if (!m_loadingStarted) {
        m_loadingStarted = true;
        startLoading();
    }
}

void VisiosView::startLoading()
{
    // Runs on the next turn of the event loop, once the spinner is on screen;
    // the sheet may be gone by then.
    QPointer<VisiosView> self(this);
    // self is checked before the load and again after the await, because the sheet can be
    // destroyed while loadTodayVisios is pending.
    startTask([self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const QList<Visio> loaded = co_await loadTodayVisios(self->m_client);
        if (self)
            self->setVisios(loaded);
    });
}

void VisiosView::setVisios(const QList<Visio> &visios)
{
    // From here visios() holds a value even when the list is empty, which tells "loaded, none"
    // apart from "still loading".
    m_visios = visios;
    for (const Visio &visio : visios) {
        auto *row = new VisioRow(visio, m_list->widget());
        // Before the stretch that keeps the rows at the top.
        m_rows->insertWidget(m_rows->count() - 1, row);
        // The meeting is captured by value; `this` as context drops the connection when the sheet
        // is destroyed.
        connect(row, &QAbstractButton::clicked, this, [this, visio] { openVisio(visio); });
    }
    // The cast gives both branches of the conditional the common type QWidget*.
    showContent(visios.isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
    // The signal is emitted after the page switch, so listeners see the final page.
    Q_EMIT visiosLoaded();
}

void VisiosView::showContent(QWidget *page)
{
    // The sheet fits the page shown, not the largest one.
    for (int i = 0; i < m_content->count(); ++i) {
        QWidget *each = m_content->widget(i);
        // A stacked layout skips pages with the Ignored policy when it computes its size hint, so
        // a long hidden list cannot enlarge the sheet while the spinner shows.
        each->setSizePolicy(each == page ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                         : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    // A minimum size would count even for a hidden page.
    m_list->setMinimumSize(page == m_list ? QSize(300, 200) : QSize(0, 0));
    m_content->setCurrentWidget(page);
    // The new hints must propagate before adjustSize recomputes the sheet's size from them.
    m_content->updateGeometry();
    adjustSize();
}

void VisiosView::openVisio(const Visio &visio)
{
    // Only web addresses are handed over; the sheet closes either way.
    Browser::open(visio.url);
    accept();
}
