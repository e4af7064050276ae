// Minisign public keys and signatures, and the check of a downloaded package against them
// (Ed25519 through libsodium). Both the key and the signature arrive as the Base64 text of their
// minisign files. Nothing throws; errors are English texts that name no secret and no path.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::atualizacao {

struct ChavePublica {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 32> chave{};
};

struct Assinatura {
    bool pre_hash = false;  // "ED": the signature covers the BLAKE2b-512 of the file; "Ed": the file
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 64> assinatura{};
    std::string comentario_confiavel;  // the text after "trusted comment: "
    std::array<unsigned char, 64> assinatura_global{};
};

// Largest signature or key text that is read at all.
inline constexpr std::size_t TAMANHO_MAXIMO_ASSINATURA = 8192;

std::expected<ChavePublica, std::string> ler_chave_publica(std::string_view base64);
std::expected<Assinatura, std::string> ler_assinatura(std::string_view base64);
// The same from the files' own text (a .pub or .minisig file as minisign writes it).
std::expected<ChavePublica, std::string> ler_arquivo_chave_publica(std::string_view arquivo);
std::expected<Assinatura, std::string> ler_arquivo_assinatura(std::string_view arquivo);
// The file's text from its Base64 form (surrounding blanks allowed); none when it is not Base64
// or longer than TAMANHO_MAXIMO_ASSINATURA.
std::optional<std::string> arquivo_minisign(std::string_view base64);

// The value of the "version:" field of a trusted comment (fields separated by tabs), if any.
std::optional<std::string_view> versao_do_comentario(std::string_view comentario);

// Checks the file against the signature and the key, then that the trusted comment is signed
// and names `versao` in its "version:" field. The file is read in blocks (the prehashed form) or
// mapped (the legacy form), never copied whole into memory.
std::expected<void, std::string> verificar_arquivo(const std::filesystem::path& arquivo, const Assinatura& assinatura,
                                                   const ChavePublica& chave, std::string_view versao);

}  // namespace korvane::atualizacao
