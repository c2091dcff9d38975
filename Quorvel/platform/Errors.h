#pragma once

#include "platform/DisplayText.h"

#include <QString>
#include <stdexcept>

// Failures of asynchronous operations travel as exceptions; every one of ours
// derives from this so callers can print a readable description.
//
// A description may carry a text of the service's (a refusal's message, a
// value that could not be read) of any length, and ends up in an alert, the
// week's veil, the editor's message line or a console line: it is bounded
// here, as boundedText() bounds it, so that none of them has to lay out more.
class QuorvelError : public std::runtime_error
{
public:
    explicit QuorvelError(const QString &description)
        : QuorvelError(Bounded{boundedText(description)})
    {
    }
    QString description() const { return m_description; }

private:
    struct Bounded {
        QString text;
    };
    explicit QuorvelError(Bounded description)
        : std::runtime_error(description.text.toStdString())
        , m_description(std::move(description.text))
    {
    }

    QString m_description;
};

// No answer at all: connection refused, host not found, time-out, address
// unusable, an answer lost or cut off.
class TransportError : public QuorvelError
{
public:
    // `nothingSent`: the request never left (no address, no connection made),
    // so the service cannot have carried it out.
    explicit TransportError(const QString &description, bool nothingSent = false)
        : QuorvelError(description)
        , m_nothingSent(nothingSent)
    {
    }
    bool nothingSent() const { return m_nothingSent; }

private:
    bool m_nothingSent;
};

// An answer whose status lies outside 200 to 299.
class HttpStatusError : public QuorvelError
{
public:
    HttpStatusError(int status, const QString &description)
        : QuorvelError(description)
        , m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};

// An answer that is not the expected JSON; names the member at fault. Its
// description is the decoder's own detail, for the console; a window tells
// it in the program's words (shownText()).
class DecodingError : public QuorvelError
{
public:
    // `shown`: what a window says of it, where the thrower knows better than
    // the general words.
    DecodingError(const QString &member, const QString &description, const QString &shown = {})
        : QuorvelError(description)
        , m_member(member)
        , m_shown(boundedText(shown))
    {
    }
    QString member() const { return m_member; }
    // The text given by the thrower, else "La réponse du service n'a pas la
    // forme attendue, au membre « data »."
    QString shownText() const;

    // The member named for an answer that is no JSON of the expected kind at all.
    static inline const QString wholeBody = QStringLiteral("<body>");

private:
    QString m_member;
    QString m_shown;
};

// A failure that carries an error domain and code, as the item operations report them.
class DomainError : public QuorvelError
{
public:
    DomainError(const QString &domain, int code, const QString &description)
        : QuorvelError(description)
        , m_domain(domain)
        , m_code(code)
    {
    }
    QString domain() const { return m_domain; }
    int code() const { return m_code; }

private:
    QString m_domain;
    int m_code;
};

// The text of whatever was thrown, as a window shows it: an alert, the
// week's veil, the editor's message line. An answer that does not decode is
// told in the program's French, naming the member at fault.
QString describeException(std::exception_ptr error);

// The text of whatever was thrown for a console line: the whole detail, the
// decoder's own words included.
QString exceptionDetail(std::exception_ptr error);

// Whether a failed write may all the same have been carried out by the
// service: its answer was lost (no answer, a cut-off or unreadable one, a
// time-out) or the service failed on its side (5xx). A clear refusal (a 4xx,
// or an answer that says no) is not: the service did not apply it; nor is a
// write that never left.
bool outcomeUnknown(std::exception_ptr error);
