#pragma once
// A plain-HTTP listener on 127.0.0.1 that records every byte that reaches it: the client must
// never send a request, let alone a body with the credentials, over an unencrypted connection.
// It answers each request head with a fixed reply, so it can also play a proxy.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexora::test {

class PlainHttpListener {
public:
    // The reply defaults to a success, so a client that did talk plain HTTP would look as if it
    // had worked.
    explicit PlainHttpListener(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n<code>1</code>");
    ~PlainHttpListener();
    PlainHttpListener(const PlainHttpListener &) = delete;
    PlainHttpListener &operator=(const PlainHttpListener &) = delete;

    int port() const { return m_port; }
    std::string base_url() const; // "http://127.0.0.1:PORT/"
    int connection_count() const { return m_connections; }
    std::string received() const; // everything, all connections
    std::vector<std::string> received_by_connection() const;

private:
    void serve();

    int m_listen_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::string m_reply;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

} // namespace vexora::test
