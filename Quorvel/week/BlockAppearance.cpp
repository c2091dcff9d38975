/*
 * Decides how an item block looks, apart from any widget. This covers its check-mode colour, its
 * people's colours, the kind and opacity of its fill, the inverted brush or stripe line used for
 * plus-darker painting, and its second line and time label. Painting goes fillStyle, then
 * invertedFill, then fillBlock. invertedStripeLine keeps a process-wide cache keyed by the colours
 * and the width, so blocks of the same people share one line.
 */
#include "week/BlockAppearance.h"

#include "kit/Palette.h"
#include "week/GridModel.h"
#include "week/PlusDarker.h"

#include <QLinearGradient>

#include <algorithm>
#include <cmath>

namespace BlockAppearance {

namespace {
constexpr double stripeWidth = 50;
} // namespace

ProjectsById projectsById(const QList<Project> &projects)
{
    ProjectsById byId;
    byId.reserve(projects.size());
    for (const Project &p : projects) {
        // Only the first project of an id is kept; later ones with that id are ignored.
        if (!byId.contains(p.id))
            byId.insert(p.id, p);
    }
    return byId;
}

QColor checkColor(const Sprint &item, const ProjectsById &projects)
{
    // An item without a project id is handled like one whose project is unknown.
    const auto found = item.project_id ? projects.constFind(*item.project_id) : projects.constEnd();
    if (found != projects.constEnd()) {
        const Project *project = &*found;
        if (project->is_internal == QLatin1String("0"))
            return Palette::blue();
        // Any other value of is_internal, and the ids "144" and "147", fall through to gray.
        if (project->is_internal == QLatin1String("1") && *item.project_id != QLatin1String("144")
            && *item.project_id != QLatin1String("147"))
            return Palette::orange();
        return Palette::gray();
    }
    // Reached for a missing project id and for an id absent from the list alike.
    return item.proposal_id == QLatin1String("0") ? Palette::pink() : Palette::green();
}

QList<QColor> peopleColors(const Sprint &item, const QHash<QString, QColor> &colors)
{
    QList<QColor> out;
    for (const QString &p : GridModel::peopleOf(item)) {
        if (const auto it = colors.constFind(p); it != colors.constEnd())
            out.append(*it);
    }
    if (out.isEmpty())
        out.append(Palette::gray());
    return out;
}

FillStyle fillStyle(const Sprint &item, bool isStripped, bool checkEnable, bool hovered, const QColor &check,
                    const QHash<QString, QColor> &colors)
{
    FillStyle style;
    if (checkEnable) {
        style.fill = Fill::plain;
        style.colors = {check};
    } else {
        // In check mode the fill is the single check colour, plain, whatever isStripped says.
        style.fill = isStripped ? Fill::stripes : Fill::gradient;
        style.colors = peopleColors(item, colors);
    }
    style.opacity = fillOpacity(item, isStripped, hovered);
    return style;
}

double fillOpacity(const Sprint &item, bool isStripped, bool hovered)
{
    // An absence drawn in stripes keeps full opacity under the pointer; everything else drops to
    // 0.8.
    const bool keepsOpacity = isStripped && item.isAbsence;
    return hovered && !keepsOpacity ? 0.8 : 1.0;
}

QList<QRgb> invertedStripeLine(const QList<QColor> &colors, double width)
{
    // Shared by every block with those people.
    static QHash<QList<QRgb>, QList<QRgb>> lines;
    QList<QRgb> key;
    key.reserve(colors.size() + 1);
    for (const QColor &c : colors)
        key.append(c.rgba());
    // The rounded width ends the key, so the same colours at another width are cached apart: two
    // colours at 50 give the key {c1, c2, 50}.
    key.append(QRgb(std::lround(width)));
    if (const auto it = lines.constFind(key); it != lines.constEnd())
        return *it;
    // Each colour covers round(width) − 1 pixels, at least 1: a width of 50 gives 49.
    const int step = std::max(1, int(std::lround(width)) - 1);
    QList<QRgb> inverted;
    for (const QColor &c : colors)
        inverted.append(qPremultiply(PlusDarker::inverted(c).rgba()));
    if (inverted.isEmpty())
        inverted.append(qPremultiply(PlusDarker::inverted(Palette::gray()).rgba()));
    // With two colours at 50, the line has 98 entries: x / 49 picks colour 0 for entries 0–48 and
    // colour 1 for entries 49–97.
    QList<QRgb> line(step * inverted.size());
    for (qsizetype x = 0; x < line.size(); ++x)
        line[x] = inverted.at(x / step);
    // A few hundred bytes a list of people: cleared only past thousands.
    if (lines.size() > 4096)
        lines.clear();
    lines.insert(key, line);
    return line;
}

namespace {
// A plain colour or the gradient: stripes of several colours are diagonals.
QBrush invertedBrush(const FillStyle &style, const QRectF &rect)
{
    const QList<QColor> colors = style.colors.isEmpty() ? QList<QColor>{Palette::gray()} : style.colors;
    // Plain fills, and stripes or gradients of a single colour, become one inverted colour.
    if (style.fill == Fill::plain || colors.size() == 1)
        return QBrush(PlusDarker::inverted(colors.first()));
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(double(i) / double(colors.size() - 1), PlusDarker::inverted(colors.at(i)));
    return QBrush(gradient);
}
} // namespace

InvertedFill invertedFill(const FillStyle &style, const QRect &rect)
{
    InvertedFill fill;
    // Stripes of a single colour take the brush path and are drawn plain.
    if (style.fill == Fill::stripes && style.colors.size() > 1)
        fill.stripes = PlusDarker::Diagonals{invertedStripeLine(style.colors, stripeWidth), rect.topLeft()};
    else
        fill.brush = invertedBrush(style, QRectF(rect));
    return fill;
}

void fillBlock(QPainter &painter, const QRect &rect, int radius, const InvertedFill &fill, double opacity)
{
    if (fill.stripes)
        PlusDarker::fillRoundedRect(painter, rect, radius, *fill.stripes, opacity);
    else
        PlusDarker::fillRoundedRect(painter, rect, radius, fill.brush, opacity);
}

std::optional<QString> secondLine(const Sprint &item, const ProjectsById &projects,
                                  const std::optional<QString> &proposalTitle)
{
    if (item.isAbsence) {
        // An absence shared by two or more people has no second line.
        if (item._users && item._users->size() >= 2)
            return std::nullopt;
        QString status;
        switch (*item.isAbsence) {
        case AbsenceStatus::waiting:
            status = QStringLiteral("en attente");
            break;
        case AbsenceStatus::accepted:
            status = QStringLiteral("accepté");
            break;
        case AbsenceStatus::refused:
            status = QStringLiteral("refusé");
            break;
        }
        // The project id, followed by the status in parentheses; an absence without a project id
        // gives " (refusé)", for example.
        return item.project_id.value_or(QString()) + QStringLiteral(" (") + status + u')';
    }
    if (item.time <= 0.03125f)
        return std::nullopt;
    if (item.project_id) {
        if (const auto found = projects.constFind(*item.project_id); found != projects.constEnd())
            return found->title;
    }
    // Reached when there is no project id or it is not in the list; the proposal's title may
    // itself be absent.
    return proposalTitle;
}

QString timeLabel(const Sprint &item)
{
    // Missing hours leave their side empty: only an end hour gives " - 10:30".
    return item.start_hour.value_or(QString()) + QStringLiteral(" - ") + item.end_hour.value_or(QString());
}

} // namespace BlockAppearance
