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
    <message>
        <source>The camera is not connected!</source>
        <translation>摄像头未连接！</translation>
    </message>
</context>
<context>
    <name>ConfigureDialog</name>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Custom + Serial Number</source>
        <translation>自定义 + 序号</translation>
    </message>
    <message>
        <source>Date + Time</source>
        <translation>日期 + 时间</translation>
    </message>
    <message>
        <source>E.g</source>
        <translation>例如</translation>
    </message>
    <message>
        <source>Image Model</source>
        <translation>图像模式</translation>
    </message>
    <message>
        <source>(Verify Face By Scan Certificate Has Photo)</source>
        <translation>（扫描带照片的证件核验人脸）</translation>
    </message>
    <message>
        <source>Module Model</source>
        <translation>模块模式</translation>
    </message>
    <message>
        <source>(Verify Face By Discern IdCard Chip Information)</source>
        <translation>（读取身份证芯片信息核验人脸）</translation>
    </message>
    <message>
        <source>Verify Threshold:</source>
        <translation>核验阈值：</translation>
    </message>
    <message>
        <source>Verify Failed Time:</source>
        <translation>核验超时时间：</translation>
    </message>
    <message>
        <source>Auto Reset State Time:</source>
        <translation>自动复位时间：</translation>
    </message>
    <message>
        <source>Enable Console Print</source>
        <translation>启用控制台输出</translation>
    </message>
    <message>
        <source>Enable Liveness Detection</source>
        <translation>启用活体检测</translation>
    </message>
    <message>
        <source>Enable SCreenshot</source>
        <translation>启用截图</translation>
    </message>
    <message>
        <source>Result Save Path:</source>
        <translation>结果保存路径：</translation>
    </message>
    <message>
        <source>Screenshot Path:</source>
        <translation>截图保存路径：</translation>
    </message>
    <message>
        <source>Clone Results To New Database</source>
        <translation>将结果复制到新数据库</translation>
    </message>
    <message>
        <source>Resume Default Configure</source>
        <translation>恢复默认配置</translation>
    </message>
    <message>
        <source>open Voice</source>
        <translation>开启声音</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>the settings cannot keep this folder name (too long, a line break, or blanks at its ends)</source>
        <translation>设置无法保存此文件夹名称（过长、含换行或首尾有空白）</translation>
    </message>
    <message>
        <source>The record database cannot be used in %1: %2
Records are still saved in %3.</source>
        <translation>无法使用 %1 中的记录数据库：%2
记录仍保存在 %3。</translation>
    </message>
    <message>
        <source>Select Results Save Path</source>
        <translation>选择结果保存路径</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>ExportRecord</name>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Could not connect to database!</source>
        <translation>无法连接数据库！</translation>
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
        <source>The face camera is not connected!</source>
        <translation>人脸摄像头未连接！</translation>
    </message>
    <message>
        <source>The infrared camera is not connected!</source>
        <translation>红外摄像头未连接！</translation>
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
    <message>
        <source>The record of %1 (%2) could not be saved: %3</source>
        <translation>%1（%2）的核验记录未能保存：%3</translation>
    </message>
    <message>
        <source>Identity Verification Station</source>
        <translation>人证核验工作站</translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>系统配置</translation>
    </message>
    <message>
        <source>Records</source>
        <translation>核验记录</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>The record database %1 cannot be found. The station kept its records there until it last stopped.

If its disk is not connected, or its folder was moved or renamed, quit, put it back and start the station again. Continue with a new, empty record database there?</source>
        <translation>找不到记录数据库 %1。本机上次停止前一直在这里保存记录。

如果它所在的磁盘没有连接，或者它的文件夹被移动或改名，请退出，把它放回原处后再重新启动本机。要在这里新建一个空的记录数据库并继续吗？</translation>
    </message>
    <message>
        <source>Continue with a new database</source>
        <translation>新建数据库并继续</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>RecordDialog</name>
    <message>
        <source>Address</source>
        <translation>住址</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>住址：</translation>
    </message>
    <message>
        <source>All content</source>
        <translation>全部内容</translation>
    </message>
    <message>
        <source>Birth Date</source>
        <translation>出生日期</translation>
    </message>
    <message>
        <source>Birth Date:</source>
        <translation>出生日期：</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Card Image</source>
        <translation>证件照片</translation>
    </message>
    <message>
        <source>Check if the file has been opened!</source>
        <translation>请检查文件是否已被打开！</translation>
    </message>
    <message>
        <source>ChipSerialNumber</source>
        <translation>芯片序列号</translation>
    </message>
    <message>
        <source>Could not connect to database!</source>
        <translation>无法连接数据库！</translation>
    </message>
    <message>
        <source>Current Select Rows</source>
        <translation>当前选中行</translation>
    </message>
    <message>
        <source>Current screen content</source>
        <translation>当前页面内容</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Do you want to cancel export record?</source>
        <translation>确定要取消导出记录吗？</translation>
    </message>
    <message>
        <source>Do you want to delete %1?</source>
        <translation>确定要删除%1吗？</translation>
    </message>
    <message>
        <source>End Date</source>
        <translation>结束日期</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Excel Workbooks (*.xlsx)</source>
        <translation>Excel 工作簿 (*.xlsx)</translation>
    </message>
    <message>
        <source>Expiry Date:</source>
        <translation>有效期限：</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Export Failed!</source>
        <translation>导出失败！</translation>
    </message>
    <message>
        <source>Export Images</source>
        <translation>导出图片</translation>
    </message>
    <message>
        <source>Export ImagesSynthesis</source>
        <translation>导出合成图片</translation>
    </message>
    <message>
        <source>Export Progress</source>
        <translation>导出进度</translation>
    </message>
    <message>
        <source>Export Record</source>
        <translation>导出记录</translation>
    </message>
    <message>
        <source>Export Record Successful!</source>
        <translation>导出记录成功！</translation>
    </message>
    <message>
        <source>Export Record has been canceled!</source>
        <translation>导出记录已取消！</translation>
    </message>
    <message>
        <source>Face Image</source>
        <translation>现场照片</translation>
    </message>
    <message>
        <source>Failure</source>
        <translation>不通过</translation>
    </message>
    <message>
        <source>Gender</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>Gender:</source>
        <translation>性别：</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>ID Card Number:</source>
        <translation>身份证号：</translation>
    </message>
    <message>
        <source>Idcard Number</source>
        <translation>身份证号</translation>
    </message>
    <message>
        <source>ImageVerify</source>
        <translation>图像核验</translation>
    </message>
    <message>
        <source>Images (*.PNG)</source>
        <translation>图片 (*.PNG)</translation>
    </message>
    <message>
        <source>ModuleVerify</source>
        <translation>人证核验</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>姓名：</translation>
    </message>
    <message>
        <source>Nation</source>
        <translation>民族</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>One week</source>
        <translation>一周</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Record Manage</source>
        <translation>记录管理</translation>
    </message>
    <message>
        <source>SCreenshot2 Image</source>
        <translation>截图照片</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Save Images (*.jpg)</source>
        <translation>保存图片 (*.jpg)</translation>
    </message>
    <message>
        <source>Screenshot Image</source>
        <translation>截图照片</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>查询</translation>
    </message>
    <message>
        <source>SignOffice</source>
        <translation>签发机关</translation>
    </message>
    <message>
        <source>SignOffice:</source>
        <translation>签发机关：</translation>
    </message>
    <message>
        <source>Similarity:</source>
        <translation>相似度：</translation>
    </message>
    <message>
        <source>Specify Content</source>
        <translation>指定内容</translation>
    </message>
    <message>
        <source>Start Date</source>
        <translation>开始日期</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>通过</translation>
    </message>
    <message>
        <source>There is no content to delete!</source>
        <translation>没有可删除的内容！</translation>
    </message>
    <message>
        <source>There is no content to export!</source>
        <translation>没有可导出的内容！</translation>
    </message>
    <message>
        <source>Three months</source>
        <translation>三个月</translation>
    </message>
    <message>
        <source>Time Reversed Order</source>
        <translation>时间倒序</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>不限</translation>
    </message>
    <message>
        <source>Valid Date</source>
        <translation>有效期限</translation>
    </message>
    <message>
        <source>Verify Date</source>
        <translation>核验日期</translation>
    </message>
    <message>
        <source>Verify Date Time:</source>
        <translation>核验时间：</translation>
    </message>
    <message>
        <source>Verify Mode</source>
        <translation>核验方式</translation>
    </message>
    <message>
        <source>Verify Result</source>
        <translation>核验结果</translation>
    </message>
    <message>
        <source>Verify Results:</source>
        <translation>核验结果：</translation>
    </message>
    <message>
        <source>Verify Scores</source>
        <translation>核验分数</translation>
    </message>
    <message>
        <source>Verify Threshold</source>
        <translation>核验阈值</translation>
    </message>
    <message>
        <source>Verify Time</source>
        <translation>核验时间</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The workbook cannot be saved as %1: the settings cannot keep this name (too long, a line break, or blanks at its ends). Choose a shorter one.</source>
        <translation>无法将工作簿保存为 %1：设置无法保存此名称（过长、含换行或首尾有空白）。请选择较短的名称。</translation>
    </message>
</context>
<context>
    <name>RecordExporter</name>
    <message>
        <source>Could not write the file %1!</source>
        <translation>无法写入文件 %1！</translation>
    </message>
    <message>
        <source>Could not find the Excel Application!</source>
        <translation>未找到 Excel 应用程序！</translation>
    </message>
    <message>
        <source>Check if the file has been opened!</source>
        <translation>请检查文件是否已被打开！</translation>
    </message>
</context>
<context>
    <name>StartupSplash</name>
    <message>
        <source>Starting the cameras...</source>
        <translation>正在启动摄像头……</translation>
    </message>
    <message>
        <source>Starting the face functions...</source>
        <translation>正在启动人脸功能……</translation>
    </message>
    <message>
        <source>Opening the record database...</source>
        <translation>正在打开记录数据库……</translation>
    </message>
    <message>
        <source>Checking the record database: %1%</source>
        <translation>正在检查记录数据库：%1%</translation>
    </message>
    <message>
        <source>Preparing the record search: %1%</source>
        <translation>正在准备记录检索：%1%</translation>
    </message>
    <message>
        <source>Starting the card reader...</source>
        <translation>正在启动读卡器……</translation>
    </message>
    <message>
        <source>Opening the camera views...</source>
        <translation>正在打开摄像头画面……</translation>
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
    <message>
        <source>There is not record to export!</source>
        <translation>没有可导出的记录！</translation>
    </message>
    <message>
        <source>The records could not be read to the end.</source>
        <translation>未能读取全部记录。</translation>
    </message>
    <message>
        <source>Verify Time</source>
        <translation>核验时间</translation>
    </message>
    <message>
        <source>Verify Mode</source>
        <translation>核验方式</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Gender</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>Nation</source>
        <translation>民族</translation>
    </message>
    <message>
        <source>Birth Date</source>
        <translation>出生日期</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>住址</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>身份证号</translation>
    </message>
    <message>
        <source>Sign Office</source>
        <translation>签发机关</translation>
    </message>
    <message>
        <source>Valid Date</source>
        <translation>有效期限</translation>
    </message>
    <message>
        <source>Verify Threshold</source>
        <translation>核验阈值</translation>
    </message>
    <message>
        <source>Verify Score</source>
        <translation>核验分数</translation>
    </message>
    <message>
        <source>Verify Result</source>
        <translation>核验结果</translation>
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
        <source>Screenshot Image</source>
        <translation>截图</translation>
    </message>
    <message>
        <source>The record database %1 cannot be opened: %2</source>
        <translation>无法打开记录数据库 %1：%2</translation>
    </message>
    <message>
        <source>The record database %1 cannot be written: %2</source>
        <translation>无法写入记录数据库 %1：%2</translation>
    </message>
    <message>
        <source>The record database %1 is damaged (%2). The station leaves it as it is: restore it from a backup or choose another folder.</source>
        <translation>记录数据库 %1 已损坏（%2）。本机不会修改该文件：请从备份恢复，或选择其他文件夹。</translation>
    </message>
    <message>
        <source>The check of the record database %1 was stopped.</source>
        <translation>记录数据库 %1 的检查已中止。</translation>
    </message>
</context>
</TS>
