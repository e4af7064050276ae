// The machine's processes as /proc shows them: how tests see processes they did not start
// themselves (the children of a program they run).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace korvane::teste {

struct ProcessoVisto {
    pid_t pid = 0;
    char estado = 0;  // R, S, D, T (stopped by a signal), t (held by a tracer), Z (ended, not reaped yet)...
    pid_t pai = 0;
    pid_t grupo = 0;  // its process group
};

// Every process there now; one that ends meanwhile may be missing. Nothing throws (a stream
// would, reading the file of a process that has just gone).
inline std::vector<ProcessoVisto> processos_vistos() {
    std::vector<ProcessoVisto> vistos;
    std::error_code erro;
    for (std::filesystem::directory_iterator i("/proc", erro), fim; !erro && i != fim; i.increment(erro)) {
        const std::string nome = i->path().filename();
        if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
        const int fd = open((i->path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char bloco[1024];
        const ssize_t lidos = read(fd, bloco, sizeof bloco);
        close(fd);
        if (lidos <= 0) continue;
        const std::string_view stat(bloco, static_cast<std::size_t>(lidos));
        // The program's name, in parentheses, may hold anything: the fields follow its last ')'.
        const auto fim_do_nome = stat.rfind(')');
        if (fim_do_nome == std::string_view::npos) continue;
        ProcessoVisto visto;
        visto.pid = static_cast<pid_t>(std::stol(nome));
        std::istringstream campos(std::string(stat.substr(fim_do_nome + 1)));
        campos >> visto.estado >> visto.pai >> visto.grupo;
        if (campos) vistos.push_back(visto);
    }
    return vistos;
}

}  // namespace korvane::teste
