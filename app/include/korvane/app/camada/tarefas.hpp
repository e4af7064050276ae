// Worker threads of the command layer: one thread per command task or background task,
// tracked so that stopping joins every one of them (nothing is detached). A task's stop also
// ends every HTTP transfer it has in flight (korvane/http/parada.hpp), so stopping does not wait
// for the service, except for a token refresh whose request has begun to leave (up to its 20 s
// limit, then the store's write of the new session).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace korvane::app {

// Sleeps for `duracao`, or less when `parada` is requested: false when the stop came first.
bool dormir(std::stop_token parada, std::chrono::milliseconds duracao);

class Tarefas {
public:
    using Trabalho = std::function<void(std::stop_token)>;

    Tarefas() = default;
    ~Tarefas();
    Tarefas(const Tarefas&) = delete;
    Tarefas& operator=(const Tarefas&) = delete;

    // Runs `trabalho` on a new thread. False, with `trabalho` not run (and released on this
    // thread), once parar() has begun or when no thread could be started. An exception that
    // leaves `trabalho` is swallowed.
    bool lancar(Trabalho trabalho);
    // Blocks until no task is running. Never call it from a task.
    void aguardar();
    // Refuses new tasks and asks every running one to stop, without waiting for them.
    void recusar();
    // Refuses new tasks, asks every running one to stop and joins them all. Never call it from a
    // task.
    void parar();
    std::size_t em_andamento() const;

private:
    struct Entrada {
        std::jthread thread;
        std::atomic<bool> terminou{false};
    };

    mutable std::mutex mutex_;
    std::condition_variable ocioso_;
    std::list<std::unique_ptr<Entrada>> ativas_;
    std::size_t em_andamento_ = 0;
    bool parando_ = false;
};

}  // namespace korvane::app
