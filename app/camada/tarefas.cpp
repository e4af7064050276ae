// Worker threads of the command layer: start, wait for idle, stop and join; a finished thread
// is joined at the next start, outside the lock. Each task's stop is bound to its thread, so
// its requests to the network end when it is stopped.
#include "korvane/app/camada/tarefas.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <korvane/http/parada.hpp>

namespace korvane::app {

bool dormir(std::stop_token parada, std::chrono::milliseconds duracao) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock trava(m);
    return !cv.wait_for(trava, parada, duracao, [] { return false; }) && !parada.stop_requested();
}

Tarefas::~Tarefas() { parar(); }

bool Tarefas::lancar(Trabalho trabalho) {
    // Threads that have finished are joined outside the lock (a join may still wait for the
    // last instructions of the thread, which take the lock).
    std::vector<std::unique_ptr<Entrada>> terminadas;
    {
        std::lock_guard trava(mutex_);
        if (parando_) return false;
        for (auto it = ativas_.begin(); it != ativas_.end();) {
            if ((*it)->terminou.load(std::memory_order_acquire)) {
                terminadas.push_back(std::move(*it));
                it = ativas_.erase(it);
            } else {
                ++it;
            }
        }
        auto entrada = std::make_unique<Entrada>();
        Entrada* propria = entrada.get();
        ++em_andamento_;
        try {
            propria->thread = std::jthread([this, propria, t = std::move(trabalho)](std::stop_token parada) mutable {
                try {
                    const http::ParadaDaThread vinculo(parada);
                    Trabalho tarefa = std::move(t);
                    tarefa(std::move(parada));
                } catch (...) {
                    // A task answers its own errors; whatever still escapes ends here.
                }
                {
                    std::lock_guard fim(mutex_);
                    --em_andamento_;
                }
                ocioso_.notify_all();
                propria->terminou.store(true, std::memory_order_release);
            });
        } catch (...) {
            --em_andamento_;
            return false;
        }
        ativas_.push_back(std::move(entrada));
    }
    return true;
}

void Tarefas::aguardar() {
    std::unique_lock trava(mutex_);
    ocioso_.wait(trava, [this] { return em_andamento_ == 0; });
}

void Tarefas::recusar() {
    std::vector<std::stop_source> paradas;
    {
        std::lock_guard trava(mutex_);
        parando_ = true;
        for (auto& entrada : ativas_) paradas.push_back(entrada->thread.get_stop_source());
    }
    // Outside the lock: a stop runs the task's stop callbacks on this thread.
    for (auto& parada : paradas) parada.request_stop();
}

void Tarefas::parar() {
    std::list<std::unique_ptr<Entrada>> todas;
    {
        std::lock_guard trava(mutex_);
        parando_ = true;
        todas.swap(ativas_);
    }
    for (auto& entrada : todas) entrada->thread.request_stop();
    todas.clear();  // joins every thread
}

std::size_t Tarefas::em_andamento() const {
    std::lock_guard trava(mutex_);
    return em_andamento_;
}

}  // namespace korvane::app
