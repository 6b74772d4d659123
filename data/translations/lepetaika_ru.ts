<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>AudioOutput</name>
    <message>
        <source>no sound server</source>
        <translation>нет звукового сервера</translation>
    </message>
    <message>
        <source>the sound server does not answer</source>
        <translation>звуковой сервер не отвечает</translation>
    </message>
    <message>
        <source>the connection to the sound server was lost</source>
        <translation>связь со звуковым сервером потеряна</translation>
    </message>
    <message>
        <source>no audio output device</source>
        <translation>нет устройства вывода звука</translation>
    </message>
    <message>
        <source>the audio device does not answer</source>
        <translation>звуковое устройство не отвечает</translation>
    </message>
    <message>
        <source>the audio output device is suspended</source>
        <translation>устройство вывода звука приостановлено</translation>
    </message>
    <message>
        <source>the audio device was lost</source>
        <translation>звуковое устройство пропало</translation>
    </message>
    <message>
        <source>the audio device failed</source>
        <translation>сбой устройства вывода звука</translation>
    </message>
    <message>
        <source>the browser does not let the page play sound</source>
        <translation>браузер не даёт странице играть звук</translation>
    </message>
    <message>
        <source>unsupported sample format</source>
        <translation>неподдерживаемый формат звука</translation>
    </message>
    <message>
        <source>no sound is open</source>
        <translation>звук не открыт</translation>
    </message>
    <message>
        <source>cannot start the sound thread</source>
        <translation>не удаётся запустить звуковой поток</translation>
    </message>
    <message>
        <source>cannot reach the sound system</source>
        <translation>нет связи со звуковой системой</translation>
    </message>
    <message>
        <source>waveOut error %1</source>
        <translation>ошибка waveOut %1</translation>
    </message>
</context>
<context>
    <name>GameApplication</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message numerus="yes">
        <source>This has now failed %n times in a row.</source>
        <translation>
            <numerusform>Это не удаётся уже %n раз подряд.</numerusform>
            <numerusform>Это не удаётся уже %n раза подряд.</numerusform>
            <numerusform>Это не удаётся уже %n раз подряд.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>VoicePlayer</name>
    <message>
        <source>%1 &quot;%2&quot;: %3</source>
        <comment>what failed, the file, why</comment>
        <translation>%1 «%2»: %3</translation>
    </message>
    <message>
        <source>Cannot open sound file</source>
        <translation>Не удаётся открыть звуковой файл</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>это не обычный файл</translation>
    </message>
    <message>
        <source>unsupported channel count %1</source>
        <translation>неподдерживаемое число каналов: %1</translation>
    </message>
    <message>
        <source>unsupported sample rate %1 Hz</source>
        <translation>неподдерживаемая частота дискретизации: %1 Гц</translation>
    </message>
    <message>
        <source>invalid frame count %1</source>
        <translation>неверное число кадров: %1</translation>
    </message>
    <message>
        <source>Cannot play sound file</source>
        <translation>Не удаётся воспроизвести звуковой файл</translation>
    </message>
    <message>
        <source>it is not open</source>
        <translation>он не открыт</translation>
    </message>
    <message>
        <source>Cannot get the length of sound file</source>
        <translation>Не удаётся узнать длительность звукового файла</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>это папка</translation>
    </message>
    <message>
        <source>too many open files</source>
        <translation>открыто слишком много файлов</translation>
    </message>
    <message>
        <source>system error %1</source>
        <translation>системная ошибка %1</translation>
    </message>
</context>
<context>
    <name>LetterWindow</name>
    <message>
        <source>Letter number %1</source>
        <translation>Буква номер %1</translation>
    </message>
</context>
</TS>
