#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The firm a person or a project belongs to; records carry the raw text.
enum class EntityType { interne, tessaro, selvane };

namespace Entity {
std::optional<EntityType> fromRaw(const QString &raw); // exact, case-sensitive
QString raw(EntityType e);
QList<EntityType> allCases(); // interne, tessaro, selvane
} // namespace Entity

// The user's own entity (setting "userEntity"); tessaro when unset or unknown.
EntityType userEntity();

inline size_t qHash(EntityType e, size_t seed = 0) { return qHash(Entity::raw(e), seed); }

// The mode the item editor opens in.
enum class SprintViewType { creation, edition, reservation };

namespace SprintViewTypes {
std::optional<SprintViewType> fromRaw(const QString &raw);
QString raw(SprintViewType t);
QList<SprintViewType> allCases();
} // namespace SprintViewTypes

inline size_t qHash(SprintViewType t, size_t seed = 0) { return qHash(SprintViewTypes::raw(t), seed); }

// A person of the planning service. Items, colours and selections name people by pseudo.
struct User {
    QString id;
    QString pseudo;
    QString entity;

    static User fromJson(const QJsonObject &o); // throws DecodingError
    QJsonObject toJson() const;

    friend bool operator==(const User &a, const User &b)
    {
        return a.id == b.id && a.pseudo == b.pseudo && a.entity == b.entity;
    }
    friend bool operator!=(const User &a, const User &b) { return !(a == b); }
};

inline size_t qHash(const User &u, size_t seed = 0)
{
    return qHashMulti(seed, u.id, u.pseudo, u.entity);
}

// Answer of the user query: {"data":{"User":[…]},"success":…}.
struct UserResult {
    QList<User> users; // data.User
    bool success = false;

    static UserResult fromJson(const QJsonObject &o);
};

// A set of people that remembers the order in which people joined it, so that
// every walk over a selection is deterministic.
class UserSet
{
public:
    UserSet() = default;
    UserSet(std::initializer_list<User> users);

    bool insert(const User &u); // false when already present
    bool remove(const User &u);
    bool contains(const User &u) const { return m_index.contains(u); }
    bool containsPseudo(const QString &pseudo) const;
    bool isEmpty() const { return m_users.isEmpty(); }
    qsizetype size() const { return m_users.size(); }
    const QList<User> &values() const { return m_users; }
    void clear();

    auto begin() const { return m_users.cbegin(); }
    auto end() const { return m_users.cend(); }

    // Same members, whatever the order.
    friend bool operator==(const UserSet &a, const UserSet &b);
    friend bool operator!=(const UserSet &a, const UserSet &b) { return !(a == b); }

private:
    QList<User> m_users;
    QHash<User, qsizetype> m_index;
};
