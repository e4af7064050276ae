// The one application state: the connection of the account in use, the account record, the
// pending dialogue step, the local AI engine and its status, the instant of the last use and
// three flags. Every field sits behind its own lock; nothing locks the whole state.
//
// Locks:
// - `conexao` and `motor_ia` are exclusive locks that may be held across network calls. They
//   are taken only on worker threads, and waiting for them gives up when the worker is asked
//   to stop (the program is closing). They are never held together.
// - every other field is a short cell with its own mutex, held for one copy, store or take,
//   never across a wait. No path holds two cells at once; a cell may be touched while the
//   connection lock is held (never the other way round).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <korvane/servico/api.hpp>
#include <korvane/assistente/assistente.hpp>
#include <korvane/modelo/motor.hpp>
#include <korvane/registros/registros.hpp>

#include "korvane/app/camada/pendente.hpp"
#include "korvane/app/portas.hpp"

namespace korvane::app {

using Relogio = std::chrono::steady_clock;

// A value behind its own short lock.
template <class T>
class Celula {
public:
    Celula() = default;
    explicit Celula(T valor) : valor_(std::move(valor)) {}
    Celula(const Celula&) = delete;
    Celula& operator=(const Celula&) = delete;

    T copiar() const {
        std::lock_guard trava(mutex_);
        return valor_;
    }
    void guardar(T valor) {
        {
            std::lock_guard trava(mutex_);
            std::swap(valor_, valor);
        }
        // The previous value is released here, outside the lock.
    }
    // Puts `valor` in place and gives back the value it replaced, in one step.
    T trocar(T valor) {
        std::lock_guard trava(mutex_);
        std::swap(valor_, valor);
        return valor;
    }
    // The value, leaving a default one in its place.
    T tomar() {
        T valor{};
        {
            std::lock_guard trava(mutex_);
            std::swap(valor_, valor);
        }
        return valor;
    }

private:
    mutable std::mutex mutex_;
    T valor_{};
};

// An exclusive lock around a value, which the holder may keep across network calls. The value
// is reached only through a Guarda.
template <class T>
class TravaAssincrona {
public:
    class Guarda {
    public:
        Guarda(Guarda&& outra) noexcept : trava_(std::exchange(outra.trava_, nullptr)) {}
        Guarda& operator=(Guarda&&) = delete;
        ~Guarda() { soltar(); }
        T& operator*() const { return trava_->valor_; }
        T* operator->() const { return &trava_->valor_; }
        void soltar() {
            if (trava_) std::exchange(trava_, nullptr)->liberar();
        }

    private:
        friend class TravaAssincrona;
        explicit Guarda(TravaAssincrona* trava) : trava_(trava) {}
        TravaAssincrona* trava_;
    };

    TravaAssincrona() = default;
    TravaAssincrona(const TravaAssincrona&) = delete;
    TravaAssincrona& operator=(const TravaAssincrona&) = delete;

    // Waits for the lock; none when `parada` is requested first.
    std::optional<Guarda> travar(std::stop_token parada) {
        std::unique_lock trava(mutex_);
        if (!livre_.wait(trava, parada, [this] { return !ocupada_; })) return std::nullopt;
        ocupada_ = true;
        return Guarda(this);
    }
    // The lock only when it is free at once.
    std::optional<Guarda> tentar_travar() {
        std::lock_guard trava(mutex_);
        if (ocupada_) return std::nullopt;
        ocupada_ = true;
        return Guarda(this);
    }

private:
    void liberar() {
        {
            std::lock_guard trava(mutex_);
            ocupada_ = false;
        }
        livre_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable_any livre_;
    bool ocupada_ = false;
    T valor_{};
};

// Wake-all notifier: a notification wakes only the waiters subscribed at that moment. A
// subscription counts from the moment it is taken, even before its first wait.
class Notificador {
public:
    using Inscricao = std::uint64_t;
    Inscricao inscrever() const;
    void notificar_todos();
    // True when a notification came after `inscricao`; false at `prazo` or when `parada` is
    // requested.
    bool esperar(Inscricao inscricao, Relogio::time_point prazo, std::stop_token parada) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any acordar_;
    std::uint64_t geracao_ = 0;
};

// The connection of the account in use. Built only by the activation.
struct Conexao {
    ClienteApi cliente;
    // The account's bookmark folders as last loaded. A write that changes folders without
    // loading them again empties it, so that the next folder look-up reads it.
    std::vector<Pasta> pastas;
    std::optional<ClienteIa> cliente_ia;
    // The credential's scopes; none means that every permission counts as granted.
    std::optional<std::vector<std::string>> permissoes;
    // The ids of the folders of `pastas` that sit inside another folder, ascending.
    std::vector<std::uint64_t> subpastas{};
    // Set when the account's folders may differ from `pastas` (the folder tree was read or
    // written, a confirmed write failed), so that the next folder look-up reads them again. An
    // atomic flag shared with the requests of the folder view: they set it after their request
    // without taking the connection lock, which a long operation may hold.
    std::shared_ptr<std::atomic<bool>> pastas_vencidas = std::make_shared<std::atomic<bool>>(false);
};

// The dialogue step kept between two commands: a write waiting for `confirmar`, or an action
// waiting for `escolher` with the items it offered, in the order shown.
struct Pendente {
    struct Confirmar {
        AcaoPendente acao;
    };
    struct EscolherFavorito {
        Acao acao;
        std::vector<Favorito> itens;
    };
    struct EscolherNota {
        Acao acao;
        std::vector<NotaResumo> itens;
    };
    std::variant<Confirmar, EscolherFavorito, EscolherNota> passo;
    // The connection generation (Estado::geracao) under which the step was made: a step of an
    // account that is no longer connected is never carried out.
    std::uint64_t geracao = 0;
};

struct EstadoIa {
    StatusIa status = StatusIa::desligada;
    std::optional<std::string> erro;
    bool operator==(const EstadoIa&) const = default;
};

struct Estado {
    Estado();
    Estado(const Estado&) = delete;
    Estado& operator=(const Estado&) = delete;

    Celula<std::optional<Pendente>> pendente;
    Notificador cancelar_login;
    TravaAssincrona<std::optional<Conexao>> conexao;
    Celula<std::optional<Eu>> conta;
    TravaAssincrona<std::optional<MotorIa>> motor_ia;
    Celula<EstadoIa> ia;
    Celula<Relogio::time_point> ultimo_uso;
    Celula<bool> atalho_ok;
    Celula<bool> modo_definido;
    Celula<bool> entrando;
    // Counts the changes of the connected account (activation, sign-out). Changed only while
    // the connection lock is held, so a holder of that lock reads a value that stays put.
    std::atomic<std::uint64_t> geracao{0};
};

// A new state: nothing connected, nothing pending, flags false, AI status `desligada`,
// `ultimo_uso` now.
Estado criar_estado();

// Records the current instant as the last use (keeps the idle watchdog away).
void marcar_uso(Estado& estado);

// Replaces the AI status, then emits "ia-status" {"status","erro"} to the page.
void definir_status_ia(Estado& estado, Eventos& eventos, StatusIa status, std::optional<std::string> erro);
std::string escrever_evento_ia(const EstadoIa& ia);

// Empties the pending step.
void limpar_pendente(Estado& estado);
// Takes the pending step out (the slot is left empty); none when nothing waits or when the
// step was made under another connection than `geracao`.
std::optional<Pendente> tomar_pendente(Estado& estado, std::uint64_t geracao);

// Turns an assistant step into the reply the page shows and keeps what the step leaves open:
// the slot is emptied first, whatever waited there, then holds the write to confirm or the
// choice to make (with a copy of the offered items in the order shown), stamped with
// `geracao`, the connection generation under which the step was made. Lists, messages and a
// note leave it empty. Takes no lock but the pending slot's.
Saida guardar_pendente(Estado& estado, Passo passo, std::uint64_t geracao);

}  // namespace korvane::app
