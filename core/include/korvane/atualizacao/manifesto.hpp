// The update manifest that the update server publishes, and the version order that decides
// whether it offers anything. Pure functions: no I/O, no state; nothing throws out of them.
// Error texts are the reader's own English messages, which the caller prefixes.
#pragma once

#include <compare>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::atualizacao {

// A complete semantic version: three numbers, an optional pre-release part after "-" and an
// optional build part after "+". The build part takes part in the order: a version without one
// ranks below the same version with one.
struct Versao {
    unsigned long long maior = 0, menor = 0, correcao = 0;
    std::vector<std::string> pre;    // dot-separated identifiers
    std::vector<std::string> build;  // dot-separated identifiers

    std::string texto() const;
    // The same version as a Debian package version: "-pre" becomes "~pre" (so 0.3.0~beta.1 sorts
    // below 0.3.0, as here), "+build" stays.
    std::string texto_debian() const;
    std::strong_ordering operator<=>(const Versao& outra) const;
    bool operator==(const Versao& outra) const { return (*this <=> outra) == 0; }
};

// Every leading lower-case "v" is removed first; the rest must be a complete version.
std::expected<Versao, std::string> ler_versao(std::string_view texto);

struct EntradaPlataforma {
    std::string url;
    std::string assinatura;
};

struct Manifesto {
    Versao versao;
    std::optional<std::string> notas;
    std::optional<std::string> data;
    // With "platforms": key -> entry; without, the top-level "url" and "signature" (if any).
    std::optional<std::map<std::string, EntradaPlataforma>> plataformas;
    std::optional<EntradaPlataforma> geral;
};

// Reads the manifest from the body's text. Members whose value is null count as absent,
// unknown members are ignored, a member given twice ("name" and "version" count as one) makes
// the manifest invalid. A body that is not JSON gives ErroManifesto::nao_json.
struct ErroManifesto {
    bool nao_json = false;
    std::string texto;
};
std::expected<Manifesto, ErroManifesto> ler_manifesto(std::string_view corpo);

// The entry for this program: the first key of `chaves` that "platforms" holds, or the top-level
// entry when there is no "platforms". The error names the keys tried.
std::expected<EntradaPlataforma, std::string> escolher_plataforma(const Manifesto& manifesto,
                                                                  std::span<const std::string> chaves);

// Platform keys for target "linux", architecture "x86_64": with an installer kind,
// "linux-x86_64-<kind>" first, then "linux-x86_64".
std::vector<std::string> chaves_plataforma(std::optional<std::string_view> tipo_instalador);

}  // namespace korvane::atualizacao
