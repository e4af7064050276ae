// Start and stop of a test double's HTTP server on 127.0.0.1: the settings the doubles share,
// binding a given or a free port, serving on a thread of its own, and stopping it, with a wait
// that ends early once the server stops (so a slow answer never holds a test's end).
//
// Routes and other settings go on `servidor` before servir(). parar() may be called from any
// thread but a handler's, any number of times; the destructor calls it.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <httplib.h>

namespace korvane::teste {

template <class Servidor = httplib::Server>
class ServidorLocal {
public:
    // `nome` names the double in the errors ("o duplo do modelo").
    template <class... Argumentos>
    explicit ServidorLocal(std::string nome, Argumentos&&... argumentos)
        : servidor(std::forward<Argumentos>(argumentos)...), nome_(std::move(nome)) {
        servidor.set_keep_alive_timeout(1);
        // Answers leave at once instead of waiting for the delayed ACK of the previous segment.
        servidor.set_tcp_nodelay(true);
        // Plain SO_REUSEADDR: the library's default SO_REUSEPORT would let a second server bind
        // a port that is already taken instead of failing.
        servidor.set_socket_options([](socket_t sock) {
            int sim = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
        });
    }
    ServidorLocal(const ServidorLocal&) = delete;
    ServidorLocal& operator=(const ServidorLocal&) = delete;
    ~ServidorLocal() { parar(); }

    // Binds 127.0.0.1:`porta` (0: a free port) and answers the port; throws
    // std::runtime_error when it cannot.
    std::uint16_t abrir(std::uint16_t porta = 0) {
        if (porta == 0) {
            const int livre = servidor.bind_to_any_port("127.0.0.1");
            if (livre <= 0) throw std::runtime_error(nome_ + " não conseguiu abrir uma porta em 127.0.0.1");
            porta_ = static_cast<std::uint16_t>(livre);
        } else {
            if (!servidor.bind_to_port("127.0.0.1", porta))
                throw std::runtime_error(nome_ + " não conseguiu abrir a porta " + std::to_string(porta) +
                                         " em 127.0.0.1");
            porta_ = porta;
        }
        return porta_;
    }

    // Serves on a background thread from the port abrir() bound, once the accept loop runs;
    // throws std::runtime_error when it ended at once.
    void servir() {
        fio_ = std::thread([this] {
            servidor.listen_after_bind();
            terminou_ = true;
        });
        // stop() only works once the accept loop runs.
        while (!servidor.is_running() && !terminou_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!servidor.is_running()) {
            fio_.join();
            throw std::runtime_error(nome_ + " não conseguiu servir em 127.0.0.1");
        }
    }

    // Ends every wait, stops serving and waits for the serving thread.
    void parar() {
        {
            std::lock_guard trava(trava_parada_);
            parando_ = true;
        }
        parada_.notify_all();
        if (fio_.joinable()) {
            servidor.stop();
            fio_.join();
        }
    }

    // Waits `tempo`, or less when the server stops meanwhile: then answers false.
    bool esperar(std::chrono::milliseconds tempo) {
        std::unique_lock trava(trava_parada_);
        return !parada_.wait_for(trava, tempo, [this] { return parando_; });
    }

    std::uint16_t porta() const { return porta_; }
    std::string origem() const { return "http://127.0.0.1:" + std::to_string(porta_); }

    Servidor servidor;

private:
    const std::string nome_;
    std::thread fio_;
    std::atomic<bool> terminou_ = false;
    std::uint16_t porta_ = 0;
    std::mutex trava_parada_;
    std::condition_variable parada_;
    bool parando_ = false;
};

}  // namespace korvane::teste
