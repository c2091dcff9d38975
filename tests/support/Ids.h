// The ids of a list of records, in the list's order: what most checks on a
// fetched or filtered list compare.
#pragma once

#include <QList>
#include <QStringList>

template <typename Record>
QStringList ids(const QList<Record> &records)
{
    QStringList out;
    out.reserve(records.size());
    for (const Record &r : records)
        out.append(r.id);
    return out;
}
