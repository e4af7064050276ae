// The named arguments of a command and the trimming of typed texts.
#include <cstdint>
#include <optional>

#include "korvane/app/comandos.hpp"

namespace korvane::app {

namespace {

// The test takes a decoded code point, so callers decode UTF-8 first. Every value in the set is
// below U+10000, which is why espaco_em never decodes four-byte sequences.
bool eh_espaco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The White_Space character that starts at `i`, by its byte length; 0 when there is none.
std::size_t espaco_em(std::string_view t, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    if (i >= t.size()) return 0;
    const unsigned char c0 = b(i);
    if (c0 < 0x80) return eh_espaco(c0) ? 1 : 0;
    // Lead bytes C2 to DF open a two-byte sequence; C0 and C1 could only encode overlong forms.
    // The second byte must be a continuation byte, 10xxxxxx. Example: C2 A0 gives (0x02 << 6) |
    // 0x20 = 0xA0, so 2 is returned.
    if (c0 >= 0xC2 && c0 <= 0xDF && i + 1 < t.size() && (b(i + 1) & 0xC0) == 0x80) {
        const char32_t c = (char32_t(c0 & 0x1F) << 6) | (b(i + 1) & 0x3F);
        return eh_espaco(c) ? 2 : 0;
    }
    if (c0 >= 0xE0 && c0 <= 0xEF && i + 2 < t.size() && (b(i + 1) & 0xC0) == 0x80 && (b(i + 2) & 0xC0) == 0x80) {
        const char32_t c = (char32_t(c0 & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        // Values below 0x800 are overlong three-byte encodings and are refused. A sequence cut
        // short by the end of the text, a four-byte sequence and a lone continuation byte all fall
        // through to the final 0.
        return c >= 0x800 && eh_espaco(c) ? 3 : 0;
    }
    return 0;
}

}  // namespace

// The view shrinks in place and still points into the caller's text, which must outlive the
// result. An empty text stops both loops at once.
std::string_view aparar(std::string_view texto) {
    while (const std::size_t n = espaco_em(texto, 0)) texto.remove_prefix(n);
    // From the end: every White_Space character is 1 to 3 bytes long.
    for (bool achou = true; achou && !texto.empty();) {
        achou = false;
        // Each length n is tried at the position n bytes before the end, and only a character
        // exactly n bytes long counts, so it must reach the end. Example: for "a\xC2\xA0", n = 1
        // lands on the continuation byte A0 and gives 0, and n = 2 decodes C2 A0 and removes both
        // bytes.
        for (std::size_t n = 1; n <= 3 && n <= texto.size(); ++n) {
            if (espaco_em(texto, texto.size() - n) == n) {
                texto.remove_suffix(n);
                achou = true;
                break;
            }
        }
    }
    return texto;
}

// Returns null both when the values are not a map and when the name is absent. The pointer
// addresses the stored value itself.
const Json* Argumentos::membro(std::string_view nome) const {
    if (!valores_.is_object()) return nullptr;
    const auto it = valores_.find(nome);
    return it == valores_.end() ? nullptr : &*it;
}

// Example: name "id" in command "abrir" gives "falta o argumento `id` em `abrir`".
std::string Argumentos::erro_faltando(std::string_view nome) const {
    std::string texto = "falta o argumento `";
    texto += nome;
    texto += "` em `";
    texto += comando_;
    texto += '`';
    return texto;
}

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
    if (!v->is_string()) return std::unexpected(erro_invalido(nome, erro_tipo_invalido(*v, "a string").texto_sem_valor()));
    return v->get_ref<const std::string&>();
}

std::expected<bool, std::string> Argumentos::flag(std::string_view nome) const {
    const Json* v = membro(nome);
    if (!v) return std::unexpected(erro_faltando(nome));
    if (!v->is_boolean()) return std::unexpected(erro_invalido(nome, erro_tipo_invalido(*v, "a boolean").texto_sem_valor()));
    return v->get<bool>();
}

// Which JSON values count as a number is left to ler_valor_u64. Its error text is wrapped with the
// argument's and the command's names.
std::expected<std::uint64_t, std::string> Argumentos::numero(std::string_view nome) const {
    const Json* v = membro(nome);
    if (!v) return std::unexpected(erro_faltando(nome));
    auto lido = ler_valor_u64(*v);
    if (!lido) return std::unexpected(erro_invalido(nome, lido.error().texto_sem_valor()));
    return *lido;
}

std::expected<std::optional<std::uint64_t>, std::string> Argumentos::numero_opcional(std::string_view nome) const {
    const Json* v = membro(nome);
    // Unlike numero, a missing member and an explicit null both mean no value and are not errors.
    // Any other value must pass the same check.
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
