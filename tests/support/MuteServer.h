#pragma once
// A server that accepts connections and never answers: what a hung mail or
// FTP server looks like from here, which no real server does on demand.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace gavlin::test {

// Listens on 127.0.0.1; to each connection it sends greeting (if any) and
// then reads whatever comes without ever answering.
class MuteServer {
public:
    explicit MuteServer(std::string greeting) : greeting_(std::move(greeting)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~MuteServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        std::vector<int> clients;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0) {
                    if (!greeting_.empty()) (void)!::write(c, greeting_.data(), greeting_.size());
                    clients.push_back(c);
                }
            }
            char buffer[512];
            for (int c : clients) (void)!::read(c, buffer, sizeof buffer);
        }
        for (int c : clients) ::close(c);
    }

    std::string greeting_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace gavlin::test
