#include "platform/Errors.h"

QString describeException(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const QuorvelError &e) {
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
        return e.status() >= 500;
    } catch (...) {
        return false;
    }
    return false;
}
