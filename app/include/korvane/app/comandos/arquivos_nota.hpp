// Note files: the upload of a file the user picked (`enviar_pdf_nota`) and the download and
// opening of a stored one (`abrir_pdf_nota`), both on workers; the names involved (the upload's
// file-name header, the safe local name of a download) and the folder of local copies, where a
// downloaded file is written before it is opened with the desktop's default program.
//
// The name rules are pure and thread-safe. The folder is reached through a descriptor opened
// without following a symbolic link, and every step inside it (listing, deleting, writing)
// stays relative to that descriptor, so no link planted in it can send a write elsewhere.
// Nothing of the names and the folder throws; the folder's failures are the system's own texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

// Size limit of a note file, both ways; a file of exactly this size is accepted.
inline constexpr std::size_t LIMITE_ARQUIVO_ENVIO = 10'485'760;
// The folder of local copies, inside the application's cache folder.
inline constexpr std::string_view PASTA_COPIAS = "pdfs";
// A copy last written longer ago than this (whole seconds) is deleted by the next download.
inline constexpr std::chrono::seconds IDADE_MAXIMA_COPIA{86'400};
// Characters taken from a file's name for its local name.
inline constexpr std::size_t CARACTERES_NOME_SEGURO = 80;
// Bytes of a safe name at most: with the longest identifier (20 digits) and "-" in front, the
// local name still fits a file name of 255 bytes.
inline constexpr std::size_t BYTES_NOME_SEGURO = 255 - 21;
// The stem of a name that keeps nothing.
inline constexpr std::string_view NOME_PADRAO_ARQUIVO = "arquivo";

inline constexpr std::string_view TEXTO_ENVIE_O_ARQUIVO = "Envie o arquivo.";
inline constexpr std::string_view TEXTO_ARQUIVO_GRANDE = "O arquivo pode ter até 10 MB.";
inline constexpr std::string_view TEXTO_TIPO_RECUSADO = "Só dá para enviar PDF ou imagem (JPG, PNG, WebP, GIF).";
inline constexpr std::string_view TEXTO_PASTA_INVALIDA = "Pasta inválida.";
inline constexpr std::string_view TEXTO_SEM_PERMISSAO_NOTAS = "Sua chave não pode criar notas nem enviar arquivos.";
inline constexpr std::string_view TEXTO_NAO_E_PDF_NEM_IMAGEM = "O servidor não devolveu um PDF nem uma imagem.";
// Followed by the system's or the opener's description.
inline constexpr std::string_view TEXTO_NAO_GUARDOU = "Não deu para guardar o arquivo: ";
inline constexpr std::string_view TEXTO_NAO_ABRIU = "Não deu para abrir o arquivo: ";

// The file name that the page sent percent-encoded: "%" and two hexadecimal digits (either
// case) become that byte; every other byte stays ("+" and a "%" without two digits after it
// included). The bytes are then read as UTF-8, each ill-formed sequence becoming U+FFFD.
std::string ler_nome_envio(std::string_view valor);

// The file part of a local copy's name: the first CARACTERES_NOME_SEGURO characters of
// `nome`, each letter or digit (Unicode), blank, "-", "." and "_" kept and every other character
// made "_", cut further at a character boundary so that the result never passes
// BYTES_NOME_SEGURO bytes; then "." and blanks stripped from both ends, NOME_PADRAO_ARQUIVO when
// nothing is left, and "." with `extensao` appended unless the name already ends with it in
// any letter case (".jpeg" counts for "jpg"). So the last extension is always the one given.
std::string nome_arquivo_seguro(std::string_view nome, std::string_view extensao);

// "<id in decimal>-<safe name>".
std::string nome_copia_local(std::uint64_t id, std::string_view nome_seguro);

// The folder of local copies, open. Movable, not copyable.
class PastaCopias {
public:
    // Creates the cache folder with its missing parents, then its folder PASTA_COPIAS (mode 0700
    // when it is new), and opens the latter; a symbolic link in its place is refused. The error
    // is the system's description.
    static std::expected<PastaCopias, std::string> abrir(const std::filesystem::path& pasta_cache);

    PastaCopias(PastaCopias&& outra) noexcept;
    PastaCopias& operator=(PastaCopias&&) = delete;
    PastaCopias(const PastaCopias&) = delete;
    ~PastaCopias();

    const std::filesystem::path& caminho() const { return caminho_; }

    // Deletes every entry whose last write lies more than IDADE_MAXIMA_COPIA whole seconds
    // before `agora`, as a file (a sub-folder stays). An entry written in the future stays.
    // Every failure is ignored.
    void limpar_copias_antigas(std::chrono::system_clock::time_point agora) const;

    // Writes `bytes` as the file `nome` in the folder, replacing a file of that name whole: they
    // go to a new temporary file (mode 0600) that is then renamed into place, so a reader never
    // sees half a file and an existing link of that name is replaced, not followed. Gives the
    // path written. `nome` must be one path component.
    std::expected<std::filesystem::path, std::string> gravar(std::string_view nome, std::string_view bytes) const;

private:
    PastaCopias(int descritor, std::filesystem::path caminho) : descritor_(descritor), caminho_(std::move(caminho)) {}
    int descritor_;
    std::filesystem::path caminho_;
};

// The file arrives as the call's raw bytes with its name and folder in headers; checked (size,
// kind, folder) before anything waits, then sent to the service.
Resultado cmd_enviar_pdf_nota(Contexto&, const Invocacao&, std::stop_token);
// Downloads the file, keeps a local copy in the folder of copies and opens it.
Resultado cmd_abrir_pdf_nota(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
