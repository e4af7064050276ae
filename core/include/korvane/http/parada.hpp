// The stop of the task that runs on a thread, for every transfer made on that thread: a worker
// that runs a task binds the task's stop to its thread for the task's whole run, and every HTTP
// transfer the task makes, however deep in a client, then ends when that stop is requested (a
// transfer asked for after the request is not sent at all). So a task stopped at quit gives up
// its requests in flight without each call having to carry the stop. The one exception is a
// request marked to be seen through once sent (http::Pedido::concluir_depois_de_enviado).
#pragma once

#include <stop_token>

namespace korvane::http {

// Binds `parada` to the calling thread while it lives; the binding it replaced comes back at
// its end. Lives on the thread that made it, never moved elsewhere.
class ParadaDaThread {
public:
    explicit ParadaDaThread(std::stop_token parada);
    ~ParadaDaThread();
    ParadaDaThread(const ParadaDaThread&) = delete;
    ParadaDaThread& operator=(const ParadaDaThread&) = delete;

private:
    std::stop_token anterior_;
};

// The stop bound to the calling thread now (none outside a task).
std::stop_token parada_da_thread();

}  // namespace korvane::http
