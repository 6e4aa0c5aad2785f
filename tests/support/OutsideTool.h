#pragma once

// Runs an outside program (gzip, unzip, 7z, python3, openssl …) to check a file format
// against an implementation other than ours. Header only.

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace sorvane::test {

struct ToolResult {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return started && exitCode == 0; }
    QString describe() const
    {
        return QStringLiteral("exit %1: %2 %3")
            .arg(exitCode)
            .arg(QString::fromLocal8Bit(out.left(2000)), QString::fromLocal8Bit(err.left(2000)));
    }
};

inline bool hasTool(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

inline ToolResult runTool(const QString& program, const QStringList& args,
    const QByteArray& input = {}, const QString& workDir = {}, int timeoutMs = 300000)
{
    ToolResult result;
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    if (!process.waitForStarted(30000))
        return result;
    result.started = true;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// python3 -c Script with Args after it (sys.argv[1:]). Debian's interpreter first (the one
// setup.sh installs): a version manager's shim earlier in PATH costs seconds per start.
inline ToolResult runPython(
    const QString& script, const QStringList& args = {}, const QByteArray& input = {})
{
    static const QString python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
    return runTool(python, QStringList {QStringLiteral("-c"), script} + args, input);
}

// Python's zip writer, zip64 records forced, over the tree Source (empty folders as entries)
// into Archive: a second maker of archives beside Info-ZIP's.
inline ToolResult zipTreeWithPython(const QString& source, const QString& archive)
{
    return runPython(
        QStringLiteral("import zipfile,os,sys\n"
                       "src,arc=sys.argv[1],sys.argv[2]\n"
                       "with zipfile.ZipFile(arc,'w',zipfile.ZIP_DEFLATED,allowZip64=True) as z:\n"
                       "  for d,dirs,files in os.walk(src):\n"
                       "    for n in sorted(dirs):\n"
                       "      p=os.path.join(d,n)\n"
                       "      if not os.listdir(p): z.write(p,os.path.relpath(p,src))\n"
                       "    for n in sorted(files):\n"
                       "      p=os.path.join(d,n)\n"
                       "      i=zipfile.ZipInfo.from_file(p,os.path.relpath(p,src))\n"
                       "      i.compress_type=zipfile.ZIP_DEFLATED\n"
                       "      with open(p,'rb') as f, z.open(i,'w',force_zip64=True) as o: "
                       "o.write(f.read())\n"),
        {source, archive});
}

}  // namespace sorvane::test
