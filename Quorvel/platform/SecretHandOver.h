#pragma once

#include <QMap>
#include <QString>

// Secrets a running copy of the program hands to the copy it starts, through
// a pipe that only that child inherits, never through the environment (which
// every program the child starts in turn would inherit).
namespace SecretHandOver {

// Names the pipe's descriptor in the child's environment; holds no secret.
inline constexpr char variable[] = "QUORVEL_HANDED_SECRETS_FD";

// The parent's side: a pipe already holding the secrets, whose read end the
// next process started inherits. Make it just before the start and let it go
// just after: its end closes with it.
class Offer
{
public:
    explicit Offer(const QMap<QString, QString> &secrets);
    ~Offer();
    Offer(const Offer &) = delete;
    Offer &operator=(const Offer &) = delete;

    // The read end, or -1 when there is nothing to hand over or the pipe
    // could not take it all.
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

// The child's side: what the parent handed over. Reads the pipe once, closes
// it and removes the variable; an empty map when there was nothing, or when
// the variable names anything but an anonymous pipe.
QMap<QString, QString> receive();

} // namespace SecretHandOver
