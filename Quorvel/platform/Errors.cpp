/*
 * Three functions rethrow an exception pointer to sort it by type. describeException() gives a
 * window's text, using shownText() for an answer that does not decode and exceptionDetail() for
 * everything else. exceptionDetail() gives the description, what(), or a fixed text.
 * outcomeUnknown() decides by the error's kind and status. A null pointer gives an empty text or
 * false.
 */
#include "platform/Errors.h"

QString DecodingError::shownText() const
{
    if (!m_shown.isEmpty())
        return m_shown;
    const QString lead = QStringLiteral("La réponse du service n'a pas la forme attendue");
    // For example, member "data" gives "…attendue, au membre « data »." An empty member or
    // wholeBody ends the lead with a period alone.
    if (m_member.isEmpty() || m_member == wholeBody)
        return lead + u'.';
    // The member name may come from the answer, so it is bounded like any text of the service.
    return lead + QStringLiteral(", au membre « ") + boundedText(m_member) + QStringLiteral(" ».");
}

QString describeException(std::exception_ptr error)
{
    try {
        // With a null pointer nothing is thrown and control reaches the empty return.
        if (error)
            std::rethrow_exception(error);
    } catch (const DecodingError &e) {
        return e.shownText();
    } catch (...) {
        return exceptionDetail(error);
    }
    return QString();
}

QString exceptionDetail(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const QuorvelError &e) {
        // This is caught before std::exception because QuorvelError derives from it, and the
        // description holds the QString rather than its UTF-8 copy.
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return QString();
}

bool outcomeUnknown(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TransportError &e) {
        return !e.nothingSent();
    } catch (const DecodingError &) {
        return true;
    } catch (const HttpStatusError &e) {
        // For example, 503 gives true and 404 gives false. Any other type, DomainError included,
        // gives false.
        return e.status() >= 500;
    } catch (...) {
        return false;
    }
    return false;
}
