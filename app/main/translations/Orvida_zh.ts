<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CaVideoToolBar</name>
    <message>
        <source>Subtype:</source>
        <translation>格式：</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>分辨率：</translation>
    </message>
    <message>
        <source>Flip Horizontal</source>
        <translation>水平翻转</translation>
    </message>
    <message>
        <source>More Propery</source>
        <translation>更多属性</translation>
    </message>
</context>
<context>
    <name>CameraView</name>
    <message>
        <source>Opening video, please wait...</source>
        <translation>正在打开视频，请稍候……</translation>
    </message>
</context>
<context>
    <name>IdCardMsgView</name>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Gender</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>BirthDate</source>
        <translation>出生日期</translation>
    </message>
    <message>
        <source>IdCardNumber</source>
        <translation>身份证号</translation>
    </message>
    <message>
        <source>ExpiryDate</source>
        <translation>有效期限</translation>
    </message>
</context>
<context>
    <name>Orvida</name>
    <message>
        <source>Orvidy</source>
        <translation>人证核验</translation>
    </message>
    <message>
        <source>No detect the camera!</source>
        <translation>未检测到摄像头！</translation>
    </message>
    <message>
        <source>This device could not support face verify!</source>
        <translation>本设备不支持人脸核验！</translation>
    </message>
    <message>
        <source>Could not init database!</source>
        <translation>无法初始化数据库！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Enable Liveness Detection Failed!</source>
        <translation>启用活体检测失败！</translation>
    </message>
    <message>
        <source>Main Device</source>
        <translation>主摄像头</translation>
    </message>
    <message>
        <source>FaceLive Device</source>
        <translation>活体摄像头</translation>
    </message>
    <message>
        <source>ID Card Message</source>
        <translation>身份证信息</translation>
    </message>
    <message>
        <source>Card Image</source>
        <translation>证件照片</translation>
    </message>
    <message>
        <source>Face Image</source>
        <translation>现场照片</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>核验结果</translation>
    </message>
    <message>
        <source>Please put the card!</source>
        <translation>请放置身份证！</translation>
    </message>
    <message>
        <source>No liveness face was detected</source>
        <translation>未检测到活体人脸</translation>
    </message>
    <message>
        <source>Verify failure! Not detected Live face!</source>
        <translation>核验失败！未检测到活体人脸！</translation>
    </message>
    <message>
        <source>Verify failure! Not detected face!</source>
        <translation>核验失败！未检测到人脸！</translation>
    </message>
    <message>
        <source>Detected a photo!</source>
        <translation>检测到照片！</translation>
    </message>
    <message>
        <source>Detected liveness!</source>
        <translation>检测到活体！</translation>
    </message>
    <message>
        <source>Verify success! Score:%1%</source>
        <translation>核验成功！分数：%1%</translation>
    </message>
    <message>
        <source>Verify failure! Score:%1%</source>
        <translation>核验失败！分数：%1%</translation>
    </message>
    <message>
        <source>ModuleVerify</source>
        <translation>人证核验</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>通过</translation>
    </message>
    <message>
        <source>Failure</source>
        <translation>不通过</translation>
    </message>
</context>
<context>
    <name>VerifyRecord</name>
    <message>
        <source>Could not create table record!</source>
        <translation>无法创建记录表！</translation>
    </message>
    <message>
        <source>The record database is not open.</source>
        <translation>记录数据库未打开。</translation>
    </message>
</context>
</TS>
