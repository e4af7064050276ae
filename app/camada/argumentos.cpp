// The named arguments of a command: each reader gives the value or the whole error text the
// page shows, naming the command and the argument.
#include <cstdint>
#include <optional>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

// Returns null both when the arguments are not a JSON object and when the name is absent. Every
// reader treats either case as a missing argument.
const Json* Argumentos::membro(std::string_view nome) const {
    if (!valores_.is_object()) return nullptr;
    const auto it = valores_.find(nome);
    return it == valores_.end() ? nullptr : &*it;
}

// For example, `nome` "id" in command "pasta_criar" gives "falta o argumento `id` em
// `pasta_criar`".
std::string Argumentos::erro_faltando(std::string_view nome) const {
    std::string texto = "falta o argumento `";
    texto += nome;
    texto += "` em `";
    texto += comando_;
    texto += '`';
    return texto;
}

// Same frame as the missing-argument text, with ": " and the reader's message appended.
std::string Argumentos::erro_invalido(std::string_view nome, std::string_view mensagem) const {
    std::string texto = "argumento inválido `";
    texto += nome;
    texto += "` em `";
    texto += comando_;
    texto += "`: ";
    texto += mensagem;
    return texto;
}

std::expected<std::string, std::string> Argumentos::texto(std::string_view nome) const {
    const Json* v = membro(nome);
    if (!v) return std::unexpected(erro_faltando(nome));
    // Uses the value-free form of the type error, so the argument's content never appears in the
    // text the page shows.
    if (!v->is_string()) return std::unexpected(erro_invalido(nome, erro_tipo_invalido(*v, "a string").texto_sem_valor()));
    return v->get_ref<const std::string&>();
}

std::expected<bool, std::string> Argumentos::flag(std::string_view nome) const {
    const Json* v = membro(nome);
    if (!v) return std::unexpected(erro_faltando(nome));
    if (!v->is_boolean()) return std::unexpected(erro_invalido(nome, erro_tipo_invalido(*v, "a boolean").texto_sem_valor()));
    return v->get<bool>();
}

std::expected<std::uint64_t, std::string> Argumentos::numero(std::string_view nome) const {
    const Json* v = membro(nome);
    if (!v) return std::unexpected(erro_faltando(nome));
    auto lido = ler_valor_u64(*v);
    if (!lido) return std::unexpected(erro_invalido(nome, lido.error().texto_sem_valor()));
    return *lido;
}

std::expected<std::optional<std::uint64_t>, std::string> Argumentos::numero_opcional(std::string_view nome) const {
    const Json* v = membro(nome);
    // A missing member and a JSON null both give an empty optional, not an error. Only a present,
    // non-null value that `ler_valor_u64` rejects fails.
    if (!v || v->is_null()) return std::optional<std::uint64_t>{};
    auto lido = ler_valor_u64(*v);
    if (!lido) return std::unexpected(erro_invalido(nome, lido.error().texto_sem_valor()));
    return std::optional<std::uint64_t>(*lido);
}

std::expected<Acao, std::string> Argumentos::acao(std::string_view nome) const {
    const Json* v = membro(nome);
    if (!v) return std::unexpected(erro_faltando(nome));
    auto lido = ler_acao(*v);
    if (!lido) return std::unexpected(erro_invalido(nome, lido.error().texto_sem_valor()));
    return std::move(*lido);
}

// Returns a copy of the object, so the result outlives the arguments it came from.
std::expected<Json, std::string> Argumentos::objeto(std::string_view nome) const {
    const Json* v = membro(nome);
    if (!v) return std::unexpected(erro_faltando(nome));
    if (!v->is_object()) return std::unexpected(erro_invalido(nome, erro_tipo_invalido(*v, "a map").texto_sem_valor()));
    return *v;
}

std::expected<Manual, std::string> Argumentos::manual(std::string_view nome) const {
    const Json* v = membro(nome);
    if (!v) return std::unexpected(erro_faltando(nome));
    auto lido = desserializar_manual(*v);
    if (!lido) return std::unexpected(erro_invalido(nome, lido.error().texto_sem_valor()));
    return std::move(*lido);
}

}  // namespace korvane::app
