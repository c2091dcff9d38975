// A tiny HTTP caller for the service tests: sends exactly what it is told
// (method, path, headers, body) and waits for the answer.
#pragma once

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

struct HttpAnswer
{
    int status = 0; // 0: no HTTP answer
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

class ServiceHttp
{
public:
    explicit ServiceHttp(const QUrl &base) : m_base(base.toString(QUrl::FullyEncoded).toLatin1())
    {
        m_nam.setProxy(QNetworkProxy::NoProxy);
    }

    // `target` is the encoded path and query, e.g. "/api/v2/user/?query=%7B".
    HttpAnswer send(const QByteArray &method, const QByteArray &target, const HeaderList &headers,
                    const QByteArray &body = {})
    {
        QNetworkRequest request(QUrl::fromEncoded(m_base + target, QUrl::StrictMode));
        for (const auto &h : headers)
            request.setRawHeader(h.first, h.second);
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
        // An event loop rather than QTest::qWaitFor, which sleeps between polls.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        if (!reply->isFinished()) {
            reply->abort();
            reply->deleteLater();
            return {};
        }
        HttpAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    // The query text percent-encoded the way the client puts it on the wire.
    static QByteArray encodeQuery(const QString &text) { return QUrl::toPercentEncoding(text, "/?"); }

    HttpAnswer read(const QString &path, const QString &query, const QString &token)
    {
        return send("GET", "/api/v2" + path.toLatin1() + "?query=" + encodeQuery(query), withToken(token));
    }

    HttpAnswer write(const QByteArray &method, const QString &path, const QByteArray &body, const QString &token)
    {
        return send(method, "/api/v2" + path.toLatin1(), withToken(token), body);
    }

    HttpAnswer login(const QString &user, const QString &password)
    {
        const QJsonObject body{{"action", "auth"}, {"data", QJsonObject{{"username", user}, {"password", password}}}};
        return send("POST", "/api/v2/auth/", {{"Content-Type", "application/json"}},
                    QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    static HeaderList withToken(const QString &token)
    {
        return {{"Content-Type", "application/json"}, {"Q-Auth-Token", token.toLatin1()}};
    }

private:
    QByteArray m_base;
    QNetworkAccessManager m_nam;
};
