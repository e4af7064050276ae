// Short background work of the shell (the Hyprland placement passes): one thread each, all
// joined when the shell ends; a stop request cuts their waits short.
#pragma once

#include <atomic>
#include <memory>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace korvane::desktop {

class TarefasShell {
public:
    TarefasShell() = default;
    ~TarefasShell() { parar(); }
    TarefasShell(const TarefasShell&) = delete;
    TarefasShell& operator=(const TarefasShell&) = delete;

    void lancar(std::function<void(std::stop_token)> trabalho) {
        std::lock_guard trava(mutex_);
        if (parando_) return;
        // Finished threads are joined here, so the list stays short.
        std::erase_if(threads_, [](const Entrada& e) { return e.terminou->load(); });
        auto terminou = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back(Entrada{
            std::jthread([trabalho = std::move(trabalho), terminou](std::stop_token parada) {
                trabalho(parada);
                terminou->store(true);
            }),
            terminou});
    }

    void parar() {
        std::list<Entrada> todas;
        {
            std::lock_guard trava(mutex_);
            parando_ = true;
            todas.swap(threads_);
        }
        for (auto& e : todas) e.thread.request_stop();
        todas.clear();  // joins
    }

private:
    struct Entrada {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> terminou;
    };
    std::mutex mutex_;
    std::list<Entrada> threads_;
    bool parando_ = false;
};

}  // namespace korvane::desktop
