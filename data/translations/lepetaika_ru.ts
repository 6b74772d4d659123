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
    <name>ErrorText</name>
    <message>
        <source>No such file or directory</source>
        <translation>Нет такого файла или каталога</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Отказано в доступе</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>Операция не позволена</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Это не каталог</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>Это каталог</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>Слишком много уровней символьных ссылок</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>Слишком длинное имя файла</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Слишком много открытых файлов</translation>
    </message>
    <message>
        <source>Too many open files in system</source>
        <translation>Слишком много открытых файлов в системе</translation>
    </message>
    <message>
        <source>Cannot allocate memory</source>
        <translation>Невозможно выделить память</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Ошибка ввода/вывода</translation>
    </message>
    <message>
        <source>No such device or address</source>
        <translation>Нет такого устройства или адреса</translation>
    </message>
    <message>
        <source>No such device</source>
        <translation>Нет такого устройства</translation>
    </message>
    <message>
        <source>Interrupted system call</source>
        <translation>Прерван системный вызов</translation>
    </message>
    <message>
        <source>Resource temporarily unavailable</source>
        <translation>Ресурс временно недоступен</translation>
    </message>
    <message>
        <source>Value too large for defined data type</source>
        <translation>Значение слишком велико для такого типа данных</translation>
    </message>
    <message>
        <source>Stale file handle</source>
        <translation>Устаревший дескриптор файла</translation>
    </message>
    <message>
        <source>system error %1</source>
        <translation>системная ошибка %1</translation>
    </message>
</context>
<context>
    <name>Lepetaika::GameApplication</name>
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
    <name>InputFile</name>
    <message>
        <source>not a regular file</source>
        <translation>это не обычный файл</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>это папка</translation>
    </message>
    <message>
        <source>too many open files</source>
        <translation>открыто слишком много файлов</translation>
    </message>
</context>
<context>
    <name>Lepetaika::LetterWindow</name>
    <message>
        <source>Letter number %1</source>
        <translation>Буква номер %1</translation>
    </message>
</context>
<context>
    <name>Lepetaika::VoicePlayer</name>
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
    <message numerus="yes">
        <source>%n seconds long, too long for a voice</source>
        <translation>
            <numerusform>длится %n секунду, слишком долго для голоса</numerusform>
            <numerusform>длится %n секунды, слишком долго для голоса</numerusform>
            <numerusform>длится %n секунд, слишком долго для голоса</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>WebPage</name>
    <message>
        <source>Enable Screen Reader</source>
        <translation>Включить чтение с экрана</translation>
    </message>
</context>
</TS>
