// Replays a fuzz target's corpus without libFuzzer: every file named on the command line, or
// every file in the directories named, goes through the target once. CTest runs this in the
// ordinary build, so the corpus guards the rules on every run.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {
int Replay(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()));
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (!QFileInfo(path).isDir()) {
            failures += Replay(path);
            ++inputs;
            continue;
        }
        QDirIterator it(path, QDir::Files);
        while (it.hasNext()) {
            failures += Replay(it.next());
            ++inputs;
        }
    }
    std::printf("replayed %d inputs\n", inputs);
    return (inputs == 0 || failures != 0) ? 1 : 0;
}
