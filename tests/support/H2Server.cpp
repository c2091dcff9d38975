/*
 * Serves HTTP/2 over TLS, feeding each accepted socket's decrypted bytes to an nghttp2 server
 * session of its own. The session's callbacks build one Request per stream from header and DATA
 * frames; when a frame ends the stream, complete records it on the server and either resets the
 * stream or submits a 200 whose body readBody copies out of okBody. After each read, transmit
 * writes whatever the session has queued back to the socket. H2Server holds guarded pointers to
 * the sessions, which delete themselves when their socket disconnects, and keeps the shared
 * request log and refusal count.
 */
#include "H2Server.h"

#include "TlsServer.h"

#include <QSslSocket>

#include <nghttp2/nghttp2.h>

#include <map>

// Every answer carries this body, and its content-length comes from its size.
const QByteArray H2Server::okBody = "{\"ok\":true}";

namespace {

// nghttp2_nv only points at name and value, so both must live until the call that is handed the
// header returns.
nghttp2_nv header(const char *name, const QByteArray &value)
{
    return nghttp2_nv{reinterpret_cast<uint8_t *>(const_cast<char *>(name)),
                      reinterpret_cast<uint8_t *>(const_cast<char *>(value.constData())), strlen(name),
                      size_t(value.size()), NGHTTP2_NV_FLAG_NONE};
}

} // namespace

// One connection: the bytes the socket decrypts go through nghttp2's
// server session, and what the session has to send goes back on the socket.
class H2Server::Session : public QObject
{
public:
    // The callbacks object is needed only to create the session and is freed right after. The
    // first SETTINGS allows 100 concurrent streams; the receive() at the end sends it and reads
    // any bytes that arrived before readyRead was connected.
    Session(H2Server &server, QSslSocket *socket)
        : QObject(&server)
        , m_server(server)
        , m_socket(socket)
    {
        socket->setParent(this);
        nghttp2_session_callbacks *callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Session::onBeginHeaders);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &Session::onHeader);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Session::onData);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Session::onFrame);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Session::onStreamClose);
        nghttp2_session_server_new(&m_session, callbacks, this);
        nghttp2_session_callbacks_del(callbacks);
        const nghttp2_settings_entry settings{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100};
        nghttp2_submit_settings(m_session, NGHTTP2_FLAG_NONE, &settings, 1);
        connect(socket, &QSslSocket::readyRead, this, &Session::receive);
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        receive();
    }

    // The socket is the Session's child, so QObject deletes it afterwards.
    ~Session() override { nghttp2_session_del(m_session); }

    // Each transmit flushes on its own, which puts each frame in its own TLS record; the empty
    // SETTINGS changes nothing.
    void pingAndSettle()
    {
        nghttp2_submit_ping(m_session, NGHTTP2_FLAG_NONE, nullptr);
        transmit();
        nghttp2_submit_settings(m_session, NGHTTP2_FLAG_NONE, nullptr, 0);
        transmit();
    }

    // Both the plain and the encrypted write buffers must be empty.
    bool hasSentAll() const { return m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0; }

private:
    // What the session has to send, in one TLS record of its own.
    void transmit()
    {
        for (;;) {
            const uint8_t *out = nullptr;
            // A return of 0 means nothing is left to send and a negative one an error; either ends
            // the loop.
            const ssize_t n = nghttp2_session_mem_send(m_session, &out);
            if (n <= 0)
                break;
            m_socket->write(reinterpret_cast<const char *>(out), qint64(n));
        }
        // Hands the bytes to the system now rather than on a later pass of the event loop.
        m_socket->flush();
    }

    struct Stream {
        Request request;
        // Lets readBody resume where its last call stopped.
        qsizetype sent = 0; // of the answer's body
    };

    void receive()
    {
        const QByteArray data = m_socket->readAll();
        // The callbacks run inside mem_recv; a negative result is a fatal protocol error, so the
        // connection is closed.
        if (!data.isEmpty()
            && nghttp2_session_mem_recv(m_session, reinterpret_cast<const uint8_t *>(data.constData()),
                                        size_t(data.size()))
                < 0) {
            m_socket->disconnectFromHost();
            return;
        }
        // Sends what the callbacks queued: acknowledgements and the answers submitted by complete.
        transmit();
    }

    void complete(int32_t id)
    {
        // A stream that never had request headers is ignored.
        const auto it = m_streams.find(id);
        if (it == m_streams.end())
            return;
        const Request request = it->second.request;
        // Refused requests are recorded too: the server has carried them out.
        m_server.m_requests.append(request);
        if (m_server.takeRefusal(request.method)) {
            // No answer is submitted; onStreamClose drops the stream once nghttp2 closes it.
            nghttp2_submit_rst_stream(m_session, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
            return;
        }
        // nghttp2 copies the names and values when called: they live until then.
        const QByteArray status = "200";
        const QByteArray type = "application/json";
        const QByteArray length = QByteArray::number(okBody.size());
        const nghttp2_nv headers[] = {header(":status", status), header("content-type", type),
                                      header("content-length", length)};
        nghttp2_data_provider body{};
        body.read_callback = &Session::readBody;
        // nghttp2 pulls the body through readBody as transmit sends it.
        nghttp2_submit_response(m_session, id, headers, 3, &body);
    }

    static ssize_t readBody(nghttp2_session *, int32_t id, uint8_t *buffer, size_t length, uint32_t *flags,
                            nghttp2_data_source *, void *self)
    {
        auto *s = static_cast<Session *>(self);
        Stream &stream = s->m_streams[id];
        // Example: okBody is 11 bytes; with room for 4 the calls copy 4, 4 and 3, and only the
        // third sets EOF.
        const qsizetype n = std::min<qsizetype>(qsizetype(length), okBody.size() - stream.sent);
        memcpy(buffer, okBody.constData() + stream.sent, size_t(n));
        stream.sent += n;
        if (stream.sent == okBody.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return ssize_t(n);
    }

    static int onBeginHeaders(nghttp2_session *, const nghttp2_frame *frame, void *self)
    {
        // Only request headers open a stream, so a later trailer block does not clear what was
        // gathered.
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
            static_cast<Session *>(self)->m_streams[frame->hd.stream_id] = {};
        return 0;
    }

    static int onHeader(nghttp2_session *, const nghttp2_frame *frame, const uint8_t *name, size_t nameLength,
                        const uint8_t *value, size_t valueLength, uint8_t, void *self)
    {
        auto *s = static_cast<Session *>(self);
        const auto it = s->m_streams.find(frame->hd.stream_id);
        if (it == s->m_streams.end())
            return 0;
        const QByteArray key(reinterpret_cast<const char *>(name), qsizetype(nameLength));
        const QByteArray text(reinterpret_cast<const char *>(value), qsizetype(valueLength));
        // Only :method and :path are kept; all other headers are skipped.
        if (key == ":method")
            it->second.request.method = text;
        else if (key == ":path")
            it->second.request.path = text;
        return 0;
    }

    static int onData(nghttp2_session *, uint8_t, int32_t id, const uint8_t *data, size_t length, void *self)
    {
        auto *s = static_cast<Session *>(self);
        const auto it = s->m_streams.find(id);
        if (it != s->m_streams.end())
            it->second.request.body.append(reinterpret_cast<const char *>(data), qsizetype(length));
        return 0;
    }

    static int onFrame(nghttp2_session *, const nghttp2_frame *frame, void *self)
    {
        // END_STREAM on HEADERS means a request without body; on DATA it marks the last chunk.
        const bool ends = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA)
            && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
        if (ends)
            static_cast<Session *>(self)->complete(frame->hd.stream_id);
        return 0;
    }

    static int onStreamClose(nghttp2_session *, int32_t id, uint32_t, void *self)
    {
        static_cast<Session *>(self)->m_streams.erase(id);
        return 0;
    }

    H2Server &m_server;
    QSslSocket *m_socket;
    nghttp2_session *m_session = nullptr;
    std::map<int32_t, Stream> m_streams;
};

H2Server::H2Server()
{
    QSslConfiguration conf = TlsServer::serverConfiguration();
    conf.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2});
    m_server.setSslConfiguration(conf);
    m_server.setHandshakeTimeout(TlsServer::handshakeTimeoutMs);
    // Counts every connection, including those whose handshake fails or settles on another
    // protocol.
    QObject::connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_connections; });
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // The cast holds because a QSslServer's pending connections are QSslSockets.
        while (auto *socket = static_cast<QSslSocket *>(m_server.nextPendingConnection())) {
            // A client that did not settle on h2 is closed without an answer.
            if (socket->sslConfiguration().nextNegotiatedProtocol() != QSslConfiguration::ALPNProtocolHTTP2) {
                socket->disconnectFromHost();
                socket->deleteLater();
                continue;
            }
            ++m_http2Connections;
            // The pointer turns null once the session deletes itself; the list is never pruned, so
            // readers skip null entries.
            m_sessions.append(new Session(*this, socket));
        }
    });
    // No port given, so the system picks one, read through port().
    m_server.listen(QHostAddress::LocalHost);
}

H2Server::~H2Server() = default;

void H2Server::pingAndSettle()
{
    // std::as_const keeps the loop from detaching the list.
    for (const QPointer<Session> &session : std::as_const(m_sessions)) {
        if (session)
            session->pingAndSettle();
    }
}

bool H2Server::hasSentAll() const
{
    for (const QPointer<Session> &session : m_sessions) {
        if (session && !session->hasSentAll())
            return false;
    }
    return true;
}

void H2Server::refuseNext(const QByteArray &method, int count)
{
    // Replaces any earlier setting rather than adding to it.
    m_refusedMethod = method;
    m_refusalsLeft = count;
}

bool H2Server::takeRefusal(const QByteArray &method)
{
    if (m_refusalsLeft <= 0 || method != m_refusedMethod)
        return false;
    --m_refusalsLeft;
    return true;
}
