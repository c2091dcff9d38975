#include "service/Caches.h"
#include "service/Colors.h"
#include "service/QuorvelAPI.h"

#include "platform/Console.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QPointer>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

// ---- colour texts ----

namespace {

const QColor black = QColor::fromRgb(0, 0, 0);

// Reads a colour text the way a hexadecimal scanner does: blanks skipped, an
// optional 0x prefix, then the longest run of hexadecimal digits; the rest is
// ignored. Nothing when no digit follows.
std::optional<quint32> scanHex(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X')))
        i += 2;
    quint32 value = 0;
    qsizetype digits = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        value = value * 16 + quint32(d);
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

QColor colorFromHex(QString text)
{
    text.remove(QLatin1Char('#'));
    if (text.size() != 6)
        return black;
    const std::optional<quint32> value = scanHex(text);
    if (!value)
        return black;
    return QColor::fromRgb(int((*value >> 16) & 0xFF), int((*value >> 8) & 0xFF), int(*value & 0xFF));
}

QColor randomColor()
{
    QRandomGenerator *random = QRandomGenerator::global();
    const double red = random->generateDouble();
    const double green = random->generateDouble();
    const double blue = random->generateDouble();
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

const QString usersQuery = QStringLiteral(
    "{\n    User(\n        limit: 30\n    )\n    {\n        id\n        pseudo\n        entity\n    }\n}");

} // namespace

QHash<QString, QColor> colorsFromHex(const QHash<QString, QString> &texts)
{
    QHash<QString, QColor> out;
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        out.insert(it.key(), colorFromHex(it.value()));
    return out;
}

QHash<QString, QString> colorsToHex(const QHash<QString, QColor> &colors)
{
    QHash<QString, QString> out;
    for (auto it = colors.constBegin(); it != colors.constEnd(); ++it)
        out.insert(it.key(), hexString(it.value()));
    return out;
}

namespace {

struct StoredLists {
    std::optional<QList<User>> users;
    std::optional<QHash<QString, QColor>> colors;
};

StoredLists decodeStoredLists(const QByteArray &users, const std::optional<QByteArray> &colors)
{
    StoredLists out;
    out.users = Caches::usersFrom(users);
    if (colors) {
        if (const auto texts = Caches::colorTextsFrom(*colors))
            out.colors = colorsFromHex(*texts);
    }
    return out;
}

} // namespace

// ---- users ----

QCoro::Task<> QuorvelAPI::loadUsers()
{
    // The stored people, and their colours that the chips read as they paint
    // once the people are published, are decoded on a worker: both hold the
    // people's pseudos, of any length, and decoding megabytes here held the
    // window at every start. The worker gets the stored bytes (shared, not
    // copied) and reads nothing else.
    QPointer<QuorvelAPI> self(this);
    if (const std::optional<QByteArray> users = defaults().data(CacheKeys::usersData)) {
        const std::optional<QByteArray> colors = defaults().data(CacheKeys::usersColorData);
        const quint64 colorsRevision = defaults().revision(CacheKeys::usersColorData);
        const StoredLists decoded = co_await QtConcurrent::run(decodeStoredLists, *users, colors);
        if (!self)
            co_return;
        // Unless the colours changed meanwhile, or were decoded already.
        if (colorsRevision == defaults().revision(CacheKeys::usersColorData)
            && (!m_storedColors || m_storedColors->revision != colorsRevision))
            m_storedColors = StoredColors{colorsRevision, decoded.colors};
        if (decoded.users) {
            setUsers(*decoded.users);
            co_return;
        }
    }
    console(QStringLiteral("fail load usersData, try fetch users"));
    co_await fetchUsers();
}

QCoro::Task<> QuorvelAPI::fetchUsers()
{
    QPointer<QuorvelAPI> self(this);
    const quint64 renewals = m_renewals;
    std::optional<UserResult> answer;
    QString failure;
    bool refused = false;
    try {
        answer = UserResult::fromJson(co_await read(QStringLiteral("/user/"), usersQuery));
    } catch (...) {
        failure = describeException(std::current_exception());
        refused = refusedForToken(std::current_exception());
        console(exceptionDetail(std::current_exception()));
    }
    if (!self)
        co_return;
    if (refused)
        readAgainWhenRenewed(RefusedRead::users, renewals);
    if (answer) {
        m_refusedReads.removeAll(RefusedRead::users);
        storeUsers(*answer);
        setPeopleFailure(std::nullopt);
    } else if (m_users.isEmpty()) {
        setPeopleFailure(failure);
    }
}

void QuorvelAPI::setPeopleFailure(const std::optional<QString> &why)
{
    if (m_peopleFailure == why)
        return;
    m_peopleFailure = why;
    Q_EMIT peopleFailureChanged();
}

void QuorvelAPI::storeUsers(const UserResult &answer)
{
    setUsers(answer.users);
    Caches::storeUsers(defaults(), m_users);

    // A colour is given once per pseudo and never replaced here; the new
    // people's colours are written together, once.
    QHash<QString, QColor> colors = storedUsersColors();
    bool added = false;
    for (const User &user : answer.users) {
        if (colors.contains(user.pseudo))
            continue;
        colors.insert(user.pseudo, randomColor());
        added = true;
    }
    if (added)
        setStoredUsersColors(colors);
}

QCoro::Task<> QuorvelAPI::loadUsersColors()
{
    if (const std::optional<QHash<QString, QColor>> &colors = decodedStoredColors())
        setUsersColors(*colors);
    co_return;
}

const std::optional<QHash<QString, QColor>> &QuorvelAPI::decodedStoredColors() const
{
    const quint64 revision = defaults().revision(CacheKeys::usersColorData);
    if (!m_storedColors || m_storedColors->revision != revision) {
        std::optional<QHash<QString, QColor>> colors;
        if (const auto texts = Caches::colorTexts(defaults()))
            colors = colorsFromHex(*texts);
        m_storedColors = StoredColors{revision, std::move(colors)};
    }
    return m_storedColors->colors;
}

QHash<QString, QColor> QuorvelAPI::storedUsersColors() const
{
    return decodedStoredColors().value_or(QHash<QString, QColor>{});
}

void QuorvelAPI::setStoredUsersColors(const QHash<QString, QColor> &colors)
{
    const QHash<QString, QString> texts = colorsToHex(colors);
    Caches::storeTexts(defaults(), CacheKeys::usersColorData, texts);
    // What reading the key back would give, without making and decoding its
    // JSON on this thread (the store makes it on its worker).
    m_storedColors = StoredColors{defaults().revision(CacheKeys::usersColorData), colorsFromHex(texts)};
}

// ---- people selection ----

QCoro::Task<> QuorvelAPI::loadSelectedPeople()
{
    const QByteArray data = selectPeopleData();
    if (data.isEmpty()) {
        console(QStringLiteral("fail loadSelectedPeople"));
        co_return;
    }
    UserSet selection;
    try {
        for (const QJsonValue &v : Json::parseArray(data))
            selection.insert(User::fromJson(Json::elementObject(v, QStringLiteral("selectPeople"))));
    } catch (const DecodingError &) {
        console(QStringLiteral("fail loadSelectedPeople"));
        co_return;
    }
    setSelectPeople(selection);
}

// ---- projects at start-up ----

QCoro::Task<> QuorvelAPI::loadProjects()
{
    if (const std::optional<QList<Project>> cached = Caches::projects(defaults())) {
        setProjects(*cached);
        co_return;
    }
    console(QStringLiteral("fail load projects, try fetch AllProjects"));
    co_await fetchAllProjects();
}
