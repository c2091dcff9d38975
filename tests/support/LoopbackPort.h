// A loopback port nobody listens on, for a test that needs a closed one or
// that starts a server of its own there, as a program of its own does.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

// Taken below the range from which the system hands out the ports of servers
// that ask for any (port 0), and of outgoing connections: the tests that run
// beside this one get theirs from that range, and one of them would now and
// then take a port of that range that this test had found free and named, for
// as long as the test needs it (a minute and more for the demo's tests). Free
// when it was tried; nothing keeps it so, but nothing of the suite asks for it.
inline quint16 portBelowTheSystemsRange()
{
    int first = 32768; // Linux's own first port of the range
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int read = range.readAll().simplified().split(' ').value(0).toInt(&ok);
        if (ok)
            first = read;
    }
    // Above the ports that services are known by.
    const int lowest = 10000;
    for (int attempt = 0; first - lowest >= 1000 && attempt < 100; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(lowest, first));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    // A system whose range leaves nothing below it: one of the range.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
