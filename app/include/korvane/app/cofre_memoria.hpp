// A credential store in memory, for tests: it behaves like the system store (a missing entry
// reads as none, deleting it succeeds, an empty text is kept as an empty text) and can be told
// to fail. Thread-safe.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvane/app/portas.hpp"

namespace korvane::app {

class CofreMemoria final : public Cofre {
public:
    enum class Operacao { ler, gravar, apagar };

    std::expected<std::optional<std::string>, Erro> ler(std::string_view entrada) override {
        std::lock_guard trava(mutex_);
        if (auto erro = falha_para(Operacao::ler, entrada)) return std::unexpected(std::move(*erro));
        auto it = entradas_.find(entrada);
        if (it == entradas_.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }

    std::expected<void, Erro> gravar(std::string_view entrada, std::string_view valor) override {
        std::lock_guard trava(mutex_);
        if (auto erro = falha_para(Operacao::gravar, entrada)) return std::unexpected(std::move(*erro));
        entradas_.insert_or_assign(std::string(entrada), std::string(valor));
        return {};
    }

    std::expected<void, Erro> apagar(std::string_view entrada) override {
        std::lock_guard trava(mutex_);
        if (auto erro = falha_para(Operacao::apagar, entrada)) return std::unexpected(std::move(*erro));
        if (auto it = entradas_.find(entrada); it != entradas_.end()) entradas_.erase(it);
        return {};
    }

    // What the store holds now.
    std::map<std::string, std::string> entradas() const {
        std::lock_guard trava(mutex_);
        return {entradas_.begin(), entradas_.end()};
    }

    // Puts a value in place without going through gravar (and without its injected failures).
    void definir(std::string_view entrada, std::string_view valor) {
        std::lock_guard trava(mutex_);
        entradas_.insert_or_assign(std::string(entrada), std::string(valor));
    }

    // The next `operacao` on `entrada` fails with this error, and leaves the store unchanged;
    // with `sempre`, every later one does. A new call for the same operation and entry replaces
    // the previous one.
    void falhar(Operacao operacao, std::string_view entrada, Falha falha, std::string descricao,
                bool sempre = false) {
        std::lock_guard trava(mutex_);
        falhas_.insert_or_assign({operacao, std::string(entrada)}, Injetada{{falha, std::move(descricao)}, sempre});
    }

private:
    struct Injetada {
        Erro erro;
        bool sempre;
    };

    std::optional<Erro> falha_para(Operacao operacao, std::string_view entrada) {
        auto it = falhas_.find(std::pair{operacao, std::string(entrada)});
        if (it == falhas_.end()) return std::nullopt;
        Erro erro = it->second.erro;
        if (!it->second.sempre) falhas_.erase(it);
        return erro;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> entradas_;
    std::map<std::pair<Operacao, std::string>, Injetada> falhas_;
};

}  // namespace korvane::app
